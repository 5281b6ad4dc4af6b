// The settings conversions of the pre-flash sequence, each in a file of its
// own. Every step logs its own failures; only the FTP port step's result can
// stop the run.
#ifndef UPDATER_PREFLASH_STEPS_HPP
#define UPDATER_PREFLASH_STEPS_HPP

#include <string_view>

namespace preflash {

// Log lines of the pre-flash steps name the program.
inline constexpr const char* kSource = "updater";

inline constexpr const char* kVexaInfo = "/etc/vexainfo.conf";

// True when text holds a byte below 0x20: written into a line of a settings
// file it would split that line or forge another one.
[[nodiscard]] bool has_control_byte(std::string_view text);

// Cuts the FTP passive port range of vexainfo to 128 ports. False when a key
// could not be read or the new upper port could not be stored.
bool UpdateFTPPassivePortRange();

// Adds "use chroot = no" to the rsync daemon configuration and gives the
// rsync files their modes. False when the line could not be added.
bool UpdateRsyncdConf();

// Stores every secret of "/etc/rsyncd.secrets" in base64. False when the
// secrets file was left as it was.
bool CheckAndUpdateRsyncdSecrets();

// Makes "admin" a member of the mail submission group. False when the group
// line could not be read or written.
bool CheckAndUpdateSmmspGroup();

// Turns the old USB backup job into the local backup set "MyBackupSet" and
// moves its schedule to the local backup command. Does nothing once local
// backup sets exist. False when a part of the job was not converted.
bool ConvertUsbBackupSet();

// Writes every network backup set back with its own name as its share list.
// False when the sets could not be read or one could not be written.
bool UpdateNetBackupSetShares();

// Moves the configuration backup of each folder under NetBackup into the
// folder's "@app". False when one stayed where it was.
bool MoveConfigBackupToApp();

// Both network backup conversions; the move runs whatever the first did.
bool UpdateNetBackupSets();

// Turns the numeric code page of a vexainfo key into a language code.
// False when it could not be stored.
bool UpdateCodepageKey(const char* key);

// Both code-page keys, then the removal of the Apple code page key.
bool UpdateCodepageKeys();

}  // namespace preflash

#endif
