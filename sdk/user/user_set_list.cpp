/*
 * Adds or updates a batch of user accounts and carries any renames into the places that refer to
 * users. Under one exclusive lock, each account is either created (when its old name is null) or
 * updated, and a failing account is skipped. Renames are gathered in a map from upper-cased old
 * name to new name. If any account was stored, the user database is dumped and closed. Shares and
 * groups are then rewritten from the map, guest AFP and network-backup settings are updated, home
 * folders are created or moved, and the FTP chroot list follows the renames.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "group/group_internal.hpp"
#include "user_internal.hpp"
#include "useropr_internal.hpp"
#include "vexa/download.h"
#include "vexa/ftp.h"
#include "vexa/hash.h"
#include "vexa/kvfile.h"
#include "vexa/lock.h"
#include "vexa/platform/platform.hpp"
#include "vexa/share.h"
#include "vexa/strlist.h"
#include "vexa/unicode.h"
#include "vexa/user.h"
#include "vexa_private.h"

using namespace vexa::user;

namespace {

// Frees the hash when the scope ends, so every return from set_list releases it.
struct HashOwner {
    PVLIBSzHash hash = nullptr;
    ~HashOwner() { VLIBSzHashFree(hash); }
};

// Frees the string list when the scope ends.
struct ListOwner {
    PVLIBSzList list = nullptr;
    ~ListOwner() { VLIBSzListFree(list); }
};

// Releases the user record with std::free when the scope ends.
struct UserOwner {
    PVEXAUSER user = nullptr;
    ~UserOwner() { std::free(user); }
};

// The key length counts the NUL terminator. Only a result of exactly 1 counts as present, so a
// lookup error reads as absent.
bool exists(PUSER_DB set, const std::string& key) {
    return VEXAUserDBCheckExists(set, key.c_str(), static_cast<int>(key.size()) + 1, nullptr, 0) == 1;
}

// A copy of the record with the uid, gid and home directory given.
bool copy_with(const VEXAUSER& user, int uid, int gid, const char* home, UserOwner* out) {
    // Every field other than uid, gid and home is taken from the caller's record.
    return VEXAUserAlloc(&out->user, user.szName, user.szPasswd, uid, gid, user.szDescription, home, user.szShell,
                         user.expire, user.szMail, user.privilege) == 0;
}

// Replaces the stored current uid by deleting it and then setting it. A missing key on delete is
// not an error, so the first allocation also works.
bool put_current_uid(PUSER_DB set, int32_t uid) {
    if (VEXABDbDelete(set->pPWDUID, SZK_USER_CURRENT_UID, CB_USER_CURRENT_UID) != 0 &&
        VLIBErrGet() != ERR_NOT_FOUND) {
        VLIB_ERR(ERR_DB_DELETE_FAILED);
        return false;
    }
    if (VEXABDbSet(set->pPWDUID, SZK_USER_CURRENT_UID, CB_USER_CURRENT_UID, &uid, sizeof uid) != 0) {
        VLIB_ERR(ERR_DB_PUT_FAILED);
        return false;
    }
    return true;
}

// Creates an account. A name that upper-cases to empty, or one that already exists, is refused. A
// gid of -1 becomes USER_DEFAULT_GID. A uid of -1 is taken from VEXAUserGetFreeUid and then
// recorded as the current uid.
bool set_new(PUSER_DB set, const VEXAUSER& user) {
    const auto key = upper_key(user.szName);
    if (!key || key->empty()) {
        VLIBSyslog(LOG_NOTICE, "%s:%d pUser->szName[%s] is BAD.", VEXA_SOURCE, __LINE__, user.szName);
        // When upper-casing itself failed, the error it left is kept.
        if (key) VLIB_ERR(ERR_BAD_USER_RECORD);
        return false;
    }
    if (exists(set, *key)) {
        VLIB_ERR(ERR_USER_EXISTS);
        VLIBSyslog(LOG_ERR, "%s:%d pUser->szName[%s] is EXIST.", VEXA_SOURCE, __LINE__, user.szName);
        return false;
    }
    const int gid = user.gid == -1 ? USER_DEFAULT_GID : user.gid;
    int uid = user.uid;
    const bool allocated = uid == -1;
    if (allocated) {
        uid = VEXAUserGetFreeUid(set);
        if (uid < 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXAUserGetFreeUid failed. VexaErr=[0x%04X]", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return false;
        }
    }
    UserOwner stored;
    if (!copy_with(user, uid, gid, user.szHomeDir, &stored)) return false;
    // A new record is stored with a null key of length 0.
    if (VEXAUserDBSet(set, nullptr, 0, stored.user) != 0) return false;
    // The current uid is written only for an allocated uid, and only after the record itself has
    // been stored.
    return !allocated || put_current_uid(set, uid);
}

// Updates the account stored under old_name, possibly renaming it, and always rebuilds the home
// directory as SZ_USER_HOME_BASE/new name. Every checked update enters the map, and the stored
// spelling of the old name is returned through stored_old.
bool set_update(PUSER_DB set, const char* old_name, const VEXAUSER& user, PVLIBSzHash* map, std::string* stored_old) {
    const std::string home = std::string(SZ_USER_HOME_BASE) + "/" + user.szName;
    const auto key = upper_key(user.szName);
    if (!key || key->empty()) {
        VLIBSyslog(LOG_NOTICE, "%s:%d pUser->szName[%s] is BAD.", VEXA_SOURCE, __LINE__, user.szName);
        if (key) VLIB_ERR(ERR_BAD_USER_RECORD);
        return false;
    }
    const bool new_exists = exists(set, *key);
    // The comparison ignores case, so old "bob" and new "Bob" count as the same name, and the
    // account must already exist under "BOB".
    const bool same = VLIBUnicodeUTF8StrCaseCmp(old_name, user.szName) == 0;
    if (same && !new_exists) {
        VLIBSyslog(LOG_ERR, "%s:%d szOldName=[%s] is NOT EXIST.", VEXA_SOURCE, __LINE__, old_name);
        VLIB_ERR(ERR_USER_NOT_FOUND);
        return false;
    }
    // A name that differs from the old one must not be taken by another account.
    if (!same && new_exists) {
        VLIB_ERR(ERR_USER_EXISTS);
        VLIBSyslog(LOG_ERR, "%s:%d pUser->szName[%s] is EXIST.", VEXA_SOURCE, __LINE__, user.szName);
        return false;
    }
    const auto old_key = upper_key(old_name);
    if (!old_key) {
        VLIBSyslog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper [%s] failed.", VEXA_SOURCE, __LINE__, old_name);
        return false;
    }
    // The same old account named twice in one batch is refused, because the map can hold only one
    // target per key.
    if (SzVLIBSzHashGetValue(*map, old_key->c_str()) != nullptr) {
        VLIBSyslog(LOG_NOTICE, "%s:%d Duplicated key:[%s]", VEXA_SOURCE, __LINE__, old_key->c_str());
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return false;
    }
    char stored_name[kKeyBuffer] = "";
    if (VEXAUserDBCheckExists(set, old_key->c_str(), static_cast<int>(old_key->size()) + 1, stored_name, sizeof stored_name) !=
        1) {
        VLIBSyslog(LOG_ERR, "%s:%d szOldName=[%s] is NOT EXIST.", VEXA_SOURCE, __LINE__, old_name);
        VLIB_ERR(ERR_USER_NOT_FOUND);
        return false;
    }
    *stored_old = stored_name;
    // Each checked update is added here, including same-name ones; set_list later removes the
    // entries whose names match byte for byte.
    if (VLIBSzHashSetValue(map, old_key->c_str(), user.szName) < 0) {
        VLIBSyslog(LOG_ERR, "%s:%d HashSetValue failed.", VEXA_SOURCE, __LINE__);
        return false;
    }
    const int gid = user.gid == -1 ? USER_DEFAULT_GID : user.gid;
    int uid = user.uid;
    // A uid of -1 keeps the uid already stored for the account.
    if (uid == -1) {
        UserOwner old;
        if (VEXAUserDBGet(set, old_key->c_str(), &old.user) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXAUserDBGet failed. VexaErr=[0x%04X]", VEXA_SOURCE, __LINE__, VLIBErrGet());
            return false;
        }
        uid = old.user->uid;
    }
    UserOwner stored;
    if (!copy_with(user, uid, gid, home.c_str(), &stored)) return false;
    return VEXAUserDBSet(set, old_key->c_str(), static_cast<int>(old_key->size()) + 1, stored.user) == 0;
}

// Signals the download scheduler only when vexainfo.conf sets support_download to yes. A failed
// signal is only logged.
void signal_download_scheduler() {
    // Four bytes hold "yes" plus its NUL.
    char value[4] = "";
    if (VLIBFileGetKeyValue("/etc.defaults/vexainfo.conf", "support_download", value, sizeof value, 0) <= 0) return;
    if (strcasecmp(value, "yes") != 0) return;
    if (VEXADownDockSignalScheduler(10) != 0)
        VLIBSyslog(LOG_ERR, "%s (%d)Failed to signal scheduled.", VEXA_SOURCE, __LINE__);
}

// "." and ".." and names holding "/" never name a folder of their own.
bool folder_name(const char* name) {
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && std::strchr(name, '/') == nullptr;
}

// The folders are named as the accounts are stored, whatever case the
// caller gave the old name in.
void home_folders(const std::vector<const char*>& old_names, const std::vector<std::string>& stored_old,
                  const std::vector<const VEXAUSER*>& users, const std::vector<bool>& done) {
    // Nothing is done when there is no "homes" share or its path is empty.
    PVEXASHARE homes = nullptr;
    if (VEXAShareGet("homes", &homes) != 0) {
        std::free(homes);
        return;
    }
    const std::string base = homes->szPath != nullptr ? homes->szPath : "";
    std::free(homes);
    if (base.empty()) return;
    for (size_t i = 0; i < users.size(); ++i) {
        // Only accounts stored in this call are handled.
        if (!done[i]) continue;
        const VEXAUSER& user = *users[i];
        if (!folder_name(user.szName)) continue;
        const std::string target = base + "/" + user.szName;
        const std::string real_target = vexa::platform::path(target);
        // A new account gets a folder with mode 0755, and a folder that is already there is
        // accepted. A mkdir failure ends the whole pass.
        if (old_names[i] == nullptr) {
            if (mkdir(real_target.c_str(), 0755) != 0 && errno != EEXIST) {
                VLIBSyslog(LOG_ERR, "%s:%d mkdir user home folder failed. errno:%d, message:%m", VEXA_SOURCE,
                           __LINE__, errno);
                return;
            }
            // Given to the account through a descriptor of the folder itself:
            // a link put in its place is never followed.
            const int fd = open(real_target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 || fchown(fd, static_cast<uid_t>(user.uid), static_cast<gid_t>(user.gid)) != 0)
                VLIBSyslog(LOG_ERR, "%s:%d chown user home folder failed.", VEXA_SOURCE, __LINE__);
            if (fd >= 0) close(fd);
        } else if (std::strcmp(stored_old[i].c_str(), user.szName) != 0 && folder_name(stored_old[i].c_str())) {
            const std::string source = base + "/" + stored_old[i];
            struct stat status {};
            // A folder already there under the new name is never replaced;
            // a case-only rename is the same folder on a case-blind volume.
            const bool blocked = lstat(real_target.c_str(), &status) == 0 &&
                                 VLIBUnicodeUTF8StrCaseCmp(stored_old[i].c_str(), user.szName) != 0;
            if (blocked || rename(vexa::platform::path(source).c_str(), real_target.c_str()) != 0) {
                // A missing source folder is not an error; a blocked target or any other rename
                // failure is logged.
                if (!blocked && errno == ENOENT) continue;  // no folder to move
                VLIBSyslog(LOG_ERR, "%s:%d cmd failed:%s.", VEXA_SOURCE, __LINE__,
                           ("/bin/mv " + source + " " + target).c_str());
            }
        }
    }
}

// Carries renames into the FTP chroot list; false fails the call.
bool ftp_chroot(const std::vector<const char*>& old_names, const std::vector<const VEXAUSER*>& users,
                const std::vector<bool>& done) {
    ListOwner listed{PslVLIBSzListAlloc(SZLIST_MIN_SIZE)};
    ListOwner removed{PslVLIBSzListAlloc(SZLIST_MIN_SIZE)};
    ListOwner added{PslVLIBSzListAlloc(SZLIST_MIN_SIZE)};
    if (listed.list == nullptr || removed.list == nullptr || added.list == nullptr) {
        VLIBSyslog(LOG_ERR, "%s:%d Failed to malloc list.", VEXA_SOURCE, __LINE__);
        return false;
    }
    // The current chroot users are read first, so that only renamed users already on the list are
    // moved.
    if (VEXAFTPEnumChrootUser(&listed.list) < 0) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXAFTPEnumChrootUser failed!! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                   VLIBErrGet());
        return false;
    }
    for (size_t i = 0; i < users.size(); ++i) {
        // Only stored renames whose spelling changed are considered, and only when the old name is
        // on the chroot list, matched without regard to case.
        if (!done[i] || old_names[i] == nullptr || std::strcmp(old_names[i], users[i]->szName) == 0) continue;
        if (VLIBSzListCaseFind(listed.list, old_names[i]) < 0) continue;
        if (VLIBSzListPush(&removed.list, old_names[i]) < 0 || VLIBSzListPush(&added.list, users[i]->szName) < 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VLIBSzListPush failed!! vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
            return false;
        }
    }
    // Both lists grow together, so this early return happens only when no renamed user was
    // chrooted.
    if (removed.list->nItem == 0 || added.list->nItem == 0) return true;
    // Old names are removed before the new ones are added.
    if (VEXAFTPDeleteChrootUser(removed.list) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXAFTPDeleteChrootUser failed!! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                   VLIBErrGet());
        return false;
    }
    if (VEXAFTPAddChrootUser(added.list) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXAFTPAddChrootUser failed!! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                   VLIBErrGet());
        return false;
    }
    return true;
}

int set_list(const char* const* rgszOldName, const PVEXAUSER* rgpUser, int count) {
    HashOwner map{VLIBSzHashAlloc(512)};
    if (map.hash == nullptr) return -1;
    std::vector<const char*> old_names(static_cast<size_t>(count));
    std::vector<const VEXAUSER*> users(static_cast<size_t>(count));
    std::vector<bool> done(static_cast<size_t>(count), false);
    std::vector<std::string> stored_old(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        old_names[static_cast<size_t>(i)] = rgszOldName[i];
        users[static_cast<size_t>(i)] = rgpUser[i];
    }
    // One exclusive lock on the password, group and SMB stores covers the whole batch, including
    // the share and group rewrites below, and is released only at the end.
    vexa::group::OpLock lock(LK_PW | LK_GR | LK_SMB, LOCK_EX);
    if (!lock.held()) return -1;
    // The share store is refreshed once, and only when the batch holds at least one update.
    for (const char* old_name : old_names)
        if (old_name != nullptr) {
            vexa::group::refresh_share_store();
            break;
        }
    PUSER_DB set = VEXAUserDBOpen();
    if (set == nullptr) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    bool any = false;
    for (size_t i = 0; i < users.size(); ++i) {
        const VEXAUSER* user = users[i];
        // A bad entry sets the error, and the batch goes on with the next account.
        if (user == nullptr || user->szName == nullptr) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            continue;
        }
        if (old_names[i] == nullptr) {
            if (!set_new(set, *user)) {
                VLIBSyslog(LOG_NOTICE, "%s:%d UserSetNew() failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                           VLIBErrGet());
                continue;
            }
        } else if (!set_update(set, old_names[i], *user, &map.hash, &stored_old[i])) {
            VLIBSyslog(LOG_NOTICE, "%s:%d UserSetUpdate() failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            continue;
        }
        done[i] = true;
        any = true;
    }
    // The map keeps real renames only; a change of letter case is one.
    for (size_t i = 0; i < users.size(); ++i) {
        if (old_names[i] == nullptr || users[i] == nullptr || users[i]->szName == nullptr) continue;
        // Entries whose names match byte for byte are removed from the map. For example, bob->Bob
        // stays in the map, while bob->bob is removed.
        if (std::strcmp(old_names[i], users[i]->szName) != 0) continue;
        if (const auto key = upper_key(old_names[i])) (void)VLIBSzHashRemove(map.hash, key->c_str());
    }
    // The failure of the last account stays the call's error state.
    const int failure = any ? 0 : VLIBErrGet();
    // The scheduler is signalled whether or not any account was stored.
    signal_download_scheduler();
    int result = -1;
    if (any) {
        if (VEXAUserDBDump(set) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXAUserDBDump failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
        } else {
            // The user database is closed before shares and groups are rewritten. Nulling set
            // makes the final close skip it.
            VEXAUserDBClose(std::exchange(set, nullptr));
            // The share and group rewrites run only when at least one real rename is left in the
            // map.
            if (map.hash->nEntry > 0) {
                if (VEXAUserModifySmbConf(map.hash) != 0)
                    VLIBSyslog(LOG_ERR, "%s:%d VEXAUserModifySmbConf failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                               VLIBErrGet());
                if (VEXAUserModifyGroup(map.hash) != 0)
                    VLIBSyslog(LOG_ERR, "%s:%d VEXAUserModifyGroup failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                               VLIBErrGet());
            }
            // Guest AFP and network-backup settings are updated for each stored account; their
            // failures are only logged.
            for (size_t i = 0; i < users.size(); ++i) {
                if (!done[i]) continue;
                const VEXAUSER& user = *users[i];
                if (std::strcmp(user.szName, "guest") == 0 && !vexa::useropr::set_guest_afpd(user.szPasswd))
                    VLIBSyslog(LOG_ERR, "%s:%d SDKISetGuestAfpd failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                               VLIBErrGet());
                if (!vexa::useropr::net_backup_auth_user_set(old_names[i], user.szName, user.szPasswd))
                    VLIBSyslog(LOG_ERR, "%s:%d NetBackupAuthUserSet [%s] failed. vexaerr=0x%04X", VEXA_SOURCE,
                               __LINE__, old_names[i] != nullptr ? old_names[i] : "", VLIBErrGet());
            }
            home_folders(old_names, stored_old, users, done);
            // The result becomes 0 only here. Failures of the dump's later steps, other than the
            // FTP step, do not change it.
            if (ftp_chroot(old_names, users, done)) result = 0;
        }
    } else {
        // The error is restored from before the scheduler call, which can overwrite the error
        // state. It falls back to ERR_BAD_PARAMETERS when nothing was set.
        VLIB_ERR(failure != 0 ? failure : ERR_BAD_PARAMETERS);
    }
    if (set != nullptr) VEXAUserDBClose(set);
    // A failed unlock fails the call even when everything else succeeded.
    if (!lock.release()) return -1;
    return result;
}

}  // namespace

// Null arrays or a negative count are refused. A count of zero succeeds without opening anything.
extern "C" int VEXAUserSetList(const char* const* rgszOldName, const PVEXAUSER* rgpUser, int count) {
    if (rgszOldName == nullptr || rgpUser == nullptr || count < 0) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (count == 0) return 0;
    return vexa::guarded(-1, [&] { return set_list(rgszOldName, rgpUser, count); });
}
