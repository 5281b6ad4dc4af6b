// What the configuration migration's source files share: the names its log
// lines carry and the steps kept in files of their own.
#ifndef UPDATER_MIGRATION_STEPS_HPP
#define UPDATER_MIGRATION_STEPS_HPP

namespace migration {

// Log lines of the migration name the program and the step list's function.
inline constexpr const char* kSource = "updater";
inline constexpr const char* kFunction = "UPDTUpdateConfig";

inline constexpr const char* kVexaInfo = "/etc/vexainfo.conf";

// Points the home directories of ordinary users at the homes share. True when
// "/etc/passwd" was rewritten.
bool RewriteUserHomes();

// Adds the FTP system group and users where missing, after copying a
// user-made group or account of the same name aside. True when all went through.
bool CreateFtpAccounts();

// Copies an ordinary account that carries a name the system needs for one of
// its own to the first free name + 1 .. 127, password included; the account
// itself stays. 0, or -1 when no copy could be made.
int RenameConflictingUser(const char* name);

// Writes "/etc/vexauser.conf" from the local users. True when every user was written.
bool CreateUserAttributes();

// Adds the mail service groups and users that are missing. True when every
// missing one was added.
bool CreateMailAccounts();

// The account steps edit "/etc/passwd", "/etc/shadow" and "/etc/group"
// directly, possibly within the second the user and group stores were last
// synced to them, which the stores' change check cannot see: this rebuilds
// both sets from the files. True when both were rebuilt.
bool RefreshAccountStores();

// Resets the language keys of vexainfo that do not suit the device's sales region.
bool ResetLanguageKeys();

}  // namespace migration

#endif
