// The two halves of a backup server account change: the "auth users" line of
// the rsync daemon's configuration and the account's line in its secrets
// file. Each logs and records its own failures.
#ifndef VEXA_NETBKP_INTERNAL_HPP
#define VEXA_NETBKP_INTERNAL_HPP

namespace vexa::netbkp {

// A name that can stand in the "auth users" list and before the ":" of a
// secrets line: not empty, no byte below 0x20, no "," and no ":" (either
// would let one name forge another account).
[[nodiscard]] bool usable_name(const char* name);

// Adds szNewName to, renames szOldName to szNewName in, or removes szOldName
// from the "auth users" line (NETBKP_OP_*). 0 or -1.
[[nodiscard]] int NetBackupSetAuthUser(const char* szOldName, const char* szNewName, int op);

// Writes the line szNewName ":" szSecret in place of the lines of szNewName
// and szOldName (add, modify), or removes the lines of szOldName (delete).
// A missing secrets file is created 0640, owner 0 group 25, before the secret
// reaches it. 0 or -1.
[[nodiscard]] int NetBackupSetRsyncdSecrets(const char* szOldName, const char* szNewName, const char* szSecret, int op);

}  // namespace vexa::netbkp

#endif
