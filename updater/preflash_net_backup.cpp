// Network backup sets of the new firmware back up the share named after the
// set, and the configuration backup a remote unit leaves in its folder under
// NetBackup is kept in that folder's "@app".
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "preflash_steps.hpp"
#include "vexa/bkpset.h"
#include "vexa/error.h"
#include "vexa/platform/platform.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/support/shown.hpp"
#include "vexa/syslog.h"

namespace preflash {

namespace {

constexpr const char* kNetBackupDir = "/var/services/NetBackup";
constexpr const char* kConfigBackup = "configbackup.dss";
constexpr const char* kAppDir = "@app";

struct NetSets {
    NetSets() = default;
    NetSets(const NetSets&) = delete;
    NetSets& operator=(const NetSets&) = delete;
    ~NetSets() { VEXABackupConfFreeAll(list, count, BACKUP_TYPE_NETBKP); }

    PNETBKP_CONF* list = nullptr;
    int count = 0;
};

// The set written back with its own name as its share list. The record's
// share list is put back before the list is freed.
bool back_up_own_name(NETBKP_CONF& set) {
    char* const shares = std::exchange(set.szBkpShares, set.szName);
    const int written = VEXANetBkpConfSetOne(set.szName, &set);
    set.szBkpShares = shares;
    if (written == 0) return true;
    VLIBSyslog(LOG_ERR, "%s:%d VEXANetBkpConfSetOne() failed!! szOldBkpset=[%s], vexaerr=[0x%04X]", kSource, __LINE__,
               vexa::shown(set.szName).c_str(), VLIBErrGet());
    return false;
}

// The appliance's view of a path in a NetBackup folder, for log lines.
std::string shown_path(const char* entry, const char* name) {
    return std::string(kNetBackupDir) + "/" + vexa::shown(entry) + "/" + name;
}

// A regular file "configbackup.dss" in the folder; a link of that name is
// not followed.
bool has_config_backup(int folder) {
    struct stat status {};
    return fstatat(folder, kConfigBackup, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

// The folder's "@app" as it is now; a link put in its place fails the open.
vexa::UniqueFd open_app(int folder, const std::string& shown) {
    vexa::UniqueFd app{openat(folder, kAppDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (!app) {
        const int error = errno;
        VLIBSyslog(LOG_ERR, "%s:%d Failed to open [%s], errno=[%d/%m]", kSource, __LINE__, shown.c_str(), error);
    }
    return app;
}

// The new "@app" folder, open to everyone as the remote units expect.
vexa::UniqueFd make_app_dir(int folder, const std::string& shown) {
    if (mkdirat(folder, kAppDir, 0777) != 0) {
        const int error = errno;
        VLIBSyslog(LOG_ERR, "%s:%d Failed to mkdir!! szPath=[%s], errno=[%d/%m]", kSource, __LINE__, shown.c_str(),
                   error);
        return {};
    }
    vexa::UniqueFd app = open_app(folder, shown);
    if (app && fchmod(app.get(), 0777) != 0) {
        const int error = errno;
        VLIBSyslog(LOG_ERR, "%s:%d Failed to chmod!! szPath=[%s], errno=[%d/%m]", kSource, __LINE__, shown.c_str(),
                   error);
    }
    return app;
}

// The folder's "@app", made when missing. A link of that name, or anything
// else that is no folder, is refused: the file would leave the folder.
vexa::UniqueFd open_app_dir(int folder, const char* entry) {
    const std::string shown = shown_path(entry, kAppDir);
    struct stat status {};
    if (fstatat(folder, kAppDir, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return make_app_dir(folder, shown);
        const int error = errno;
        VLIBSyslog(LOG_ERR, "%s:%d Failed to stat [%s], errno=[%d/%m]", kSource, __LINE__, shown.c_str(), error);
        return {};
    }
    if (!S_ISDIR(status.st_mode)) {
        VLIBSyslog(LOG_ERR, "%s:%d Not a folder, nothing moved into it!! szPath=[%s]", kSource, __LINE__,
                   shown.c_str());
        return {};
    }
    return open_app(folder, shown);
}

// Moves the folder's configuration backup into its "@app", replacing one
// there. False when a file to move stayed where it was.
bool move_config_backup(int netbackup, const char* entry) {
    // Only a real folder: a link in its place would lead the move elsewhere.
    const vexa::UniqueFd folder{openat(netbackup, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (!folder) {
        struct stat status {};
        if (fstatat(netbackup, entry, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
            VLIBSyslog(LOG_WARNING, "%s:%d Link passed over!! szPath=[%s/%s]", kSource, __LINE__, kNetBackupDir,
                       vexa::shown(entry).c_str());
        return true;
    }
    if (!has_config_backup(folder.get())) return true;
    const vexa::UniqueFd app = open_app_dir(folder.get(), entry);
    if (!app) return false;
    if (renameat(folder.get(), kConfigBackup, app.get(), kConfigBackup) == 0) return true;
    const int error = errno;
    VLIBSyslog(LOG_ERR, "%s:%d Failed to move [%s] to [%s], errno=[%d/%m]", kSource, __LINE__,
               shown_path(entry, kConfigBackup).c_str(), shown_path(entry, kAppDir).c_str(), error);
    return false;
}

}  // namespace

bool UpdateNetBackupSetShares() {
    NetSets sets;
    sets.count = VEXABackupConfGetAll(&sets.list, BACKUP_TYPE_NETBKP);
    if (sets.count < 0) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXABackupConfGetAll() failed!! bkptype=[BACKUP_TYPE_NETBKP], vexaerr=[0x%04X]",
                   kSource, __LINE__, VLIBErrGet());
        return false;
    }
    bool written = true;
    for (int i = 0; i < sets.count; ++i) written = back_up_own_name(*sets.list[i]) && written;
    return written;
}

bool MoveConfigBackupToApp() {
    const vexa::UniqueFd netbackup{
        open(vexa::platform::path(kNetBackupDir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!netbackup) return true;
    // The listing reads through a descriptor of its own.
    vexa::UniqueFd listed{dup(netbackup.get())};
    DIR* const listing = listed ? fdopendir(listed.get()) : nullptr;
    if (!listing) return true;
    static_cast<void>(listed.release());
    bool moved = true;
    while (const dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        moved = move_config_backup(netbackup.get(), entry->d_name) && moved;
    }
    closedir(listing);
    return moved;
}

bool UpdateNetBackupSets() {
    const bool shares = UpdateNetBackupSetShares();
    return MoveConfigBackupToApp() && shares;
}

}  // namespace preflash
