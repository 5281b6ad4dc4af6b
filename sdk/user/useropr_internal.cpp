/*
 * Helpers shared by the user operations. They check share user lists against the user and group
 * databases, copy text into caller buffers, and rewrite name lists through a rename map. They also
 * update the guest AFP and network-backup settings and walk the account table. valid_user_list and
 * walk_accounts take databases the caller has already opened, while read_users opens the user
 * database under a shared lock around its callback.
 */
#include "useropr_internal.hpp"

#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "group/group_internal.hpp"
#include "user_internal.hpp"
#include "vexa/bdb.h"
#include "vexa/guest.h"
#include "vexa/kvfile.h"
#include "vexa/lock.h"
#include "vexa/netbkp.h"
#include "vexa/passwd.h"
#include "vexa/platform/platform.hpp"
#include "vexa/str.h"
#include "vexa/unicode.h"
#include "vexa_private.h"

namespace vexa::useropr {

namespace {

constexpr const char* kAfpdConf = "/usr/vexa/etc/afpd.conf";

// Case-insensitive UTF-8 comparison.
bool equal_nocase(const std::string& a, const char* b) { return VLIBUnicodeUTF8StrCaseCmp(a.c_str(), b) == 0; }

}  // namespace

// Builds a comma-separated list of known names in their stored spelling. Empty names, "nobody" and
// names equal after upper-casing are dropped, and an '@' entry names a group. Domain names are
// dropped unless the machine is a running domain member. They are kept as given while that
// database still needs a rebuild. Unknown names are dropped. A failed upper-casing, or an '@'
// entry with no group database, returns nullopt.
std::optional<std::string> valid_user_list(const std::vector<std::string>& names, PGROUP_DB groups, PUSER_DB users) {
    // The domain settings are read only when a domain name comes up.
    std::optional<bool> domain_usable;
    const auto domain_ok = [&] {
        if (!domain_usable) {
            char domain[256] = "";
            int member = 0;
            int running = 0;
            // The answer is cached, so the query runs at most once per call.
            domain_usable = VEXAWinsQuery1(domain, sizeof domain, &member, &running) == 0 && member && running;
        }
        return *domain_usable;
    };
    const bool users_due = VEXABDbDomainIsNeedToRebuild(users->pPWDName) == 1;
    const bool groups_due = groups != nullptr && VEXABDbDomainIsNeedToRebuild(groups->pGRPName) == 1;
    std::set<std::string> taken;
    std::string result;
    for (const std::string& name : names) {
        if (name.empty() || equal_nocase(name, "nobody")) continue;
        const bool domain = user::is_domain_name(name);
        if (domain && !domain_ok()) continue;
        const auto upper = user::upper_key(name.c_str(), kEntryBuffer);
        if (!upper) {
            VLIBSyslog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed, str=%s", VEXA_SOURCE, __LINE__, name.c_str());
            return std::nullopt;
        }
        if (!taken.insert(*upper).second) continue;
        std::string entry;
        char stored[kEntryBuffer] = "";
        if (name[0] == '@') {
            if (groups == nullptr) {
                VLIB_ERR(ERR_BAD_FORMAT);
                return std::nullopt;
            }
            // The lookup key drops the '@': for example, "@staff" is checked as "STAFF" and yields
            // "@" followed by the stored name.
            const std::string key = upper->substr(1);
            if (domain && groups_due) {
                entry = name;
            } else if (VEXAGroupDBCheckExists(groups, key.c_str(), static_cast<int>(key.size()) + 1, stored,
                                              sizeof stored) == 1) {
                entry = std::string("@") + stored;
            } else {
                continue;
            }
        } else if (domain && users_due) {
            entry = name;
        } else if (VEXAUserDBCheckExists(users, upper->c_str(), static_cast<int>(upper->size()) + 1, stored,
                                         sizeof stored) == 1) {
            entry = stored;
        } else {
            continue;
        }
        if (!result.empty()) result += ',';
        result += entry;
    }
    return result;
}

// Grows *ppBuf to fit the text plus its NUL, clears the whole buffer and copies the text in. On
// failure *ppBuf is set to null.
bool copy_out(const std::string& text, char** ppBuf, int* pcbBuf) {
    void* buffer = *ppBuf;
    const int needed = static_cast<int>(text.size()) + 1;
    if (VEXACheckAndRealloc(&buffer, pcbBuf, needed) != 0) {
        *ppBuf = nullptr;
        return false;
    }
    *ppBuf = static_cast<char*>(buffer);
    std::memset(*ppBuf, 0, static_cast<size_t>(*pcbBuf));
    std::memcpy(*ppBuf, text.c_str(), text.size());
    return true;
}

// Maps each comma-separated entry through map by its upper-cased form. Returns nullopt for a null
// or empty list, or when no entry was renamed; otherwise returns the rewritten list with empty
// entries dropped. For example, "alice,,bob" with {"ALICE" -> "alicia"} gives "alicia,bob".
std::optional<std::string> modify_list(const char* list, const VLIBSzHash* map, bool* failed) {
    *failed = false;
    if (list == nullptr || *list == '\0') return std::nullopt;
    bool replaced = false;
    std::string joined;
    for (const std::string& entry : user::split(list, ',')) {
        std::string out = entry;
        if (!entry.empty()) {
            // An entry that cannot be upper-cased is kept as it is: dropping
            // it could widen an "invalid users" list's access.
            if (const auto upper = user::upper_key(entry.c_str(), kEntryBuffer)) {
                if (const char* renamed = SzVLIBSzHashGetValue(map, upper->c_str())) {
                    out = renamed;
                    replaced = true;
                }
            } else {
                VLIBSyslog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed [%s]", VEXA_SOURCE, __LINE__,
                           entry.c_str());
            }
        }
        if (out.empty()) continue;
        if (!joined.empty()) joined += ',';
        joined += out;
    }
    if (!replaced) return std::nullopt;
    return joined;
}

bool is_md5_hash(const char* password) {
    // True when "$1$" occurs in the text and the text from that point on is longer than 12 bytes.
    const char* md5 = password != nullptr ? std::strstr(password, "$1$") : nullptr;
    return md5 != nullptr && std::strlen(md5) > 12;
}

// A missing afpd.conf is a failure. A file without a -uamlist line needs no change and counts as
// success. A null or empty password swaps uams_noguest.so for uams_guest.so, and any other
// password swaps it back.
bool set_guest_afpd(const char* password) {
    if (access(platform::path(kAfpdConf).c_str(), F_OK) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d %s not found!", VEXA_SOURCE, __LINE__, kAfpdConf);
        VLIB_ERR(ERR_FILE_NOT_FOUND);
        return false;
    }
    char line[1024] = "";
    if (VLIBFileGetLine(kAfpdConf, "-uamlist", line, sizeof line, 0) <= 0) return true;
    // The editor rewrites the file whole, with its owner and mode, and puts
    // it in place at once: no copy of it is needed.
    const bool open_guest = password == nullptr || *password == '\0';
    const int rc = open_guest ? VLIBFileReplaceSubStr(kAfpdConf, "uams_noguest.so", "uams_guest.so")
                              : VLIBFileReplaceSubStr(kAfpdConf, "uams_guest.so", "uams_noguest.so");
    return rc >= 0;
}

// Keeps the network-backup server password in step with an account. Nothing happens unless the old
// or new name is a backup server user. Becoming one adds the account, leaving removes it, and
// staying renames it in the smmsp group and modifies its stored secret.
bool net_backup_auth_user_set(const char* old_name, const char* new_name, const char* password) {
    if (password == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return false;
    }
    const bool old_backup = old_name != nullptr && NetBackupIsServerUser(old_name) == 1;
    const bool new_backup = new_name != nullptr && NetBackupIsServerUser(new_name) == 1;
    if (!old_backup && !new_backup) return true;
    std::string secret;
    bool have_secret = false;
    // Applies only when the old name was already a backup user. If the stored secret cannot be
    // read, a new one is built below.
    if (old_backup && is_md5_hash(password)) {
        // The password did not change: the stored secret stays.
        char stored[CB_NETBKP_SERVER_PASSWD] = "";
        if (VEXANetBackupGetServerPasswd(old_name, stored, sizeof stored) != 0) {
            VLIBSyslog(LOG_ERR,
                       "%s:%d VEXANetBackupGetServerPasswd() failed!! szOldName=[%s], vexaerr=[0x%04X]",
                       VEXA_SOURCE, __LINE__, old_name, VLIBErrGet());
        } else {
            secret = stored;
            have_secret = true;
        }
    }
    if (!have_secret) {
        char crypted[769] = "";
        char scrambled[769] = "";
        if (VEXANetBkpCryptPass(password, crypted, sizeof crypted) != 0 ||
            VEXAStrCrypt(password, scrambled, sizeof scrambled) != 0)
            return false;
        // The base64 text covers as many bytes of the scrambled buffer as the password is long.
        const char* encoded =
            SzBase64EncodeOneLine(reinterpret_cast<const unsigned char*>(scrambled), std::strlen(password));
        if (encoded == nullptr) {
            VLIBSyslog(LOG_ERR, "%s:%d SzBase64EncodeOneLine() failed!", VEXA_SOURCE, __LINE__);
            return false;
        }
        // The secret joins the two encodings with '|'.
        secret = std::string(crypted) + "|" + encoded;
    }
    int rc = 0;
    if (new_backup && !old_backup) {
        if (VEXASmmspGroupSet(nullptr, new_name, SMMSP_GROUP_ADD) != 0)
            VLIBSyslog(LOG_ERR, "%s:%d VEXASmmspGroupSet() add [%s] failed!! vexaerr=0x%04X", VEXA_SOURCE,
                       __LINE__, new_name, VLIBErrGet());
        rc = VEXANetBackupSetServerPasswd(nullptr, new_name, secret.c_str(), NETBKP_OP_ADD);
    } else if (old_backup && !new_backup) {
        if (VEXASmmspGroupSet(old_name, nullptr, SMMSP_GROUP_REMOVE) != 0)
            VLIBSyslog(LOG_ERR, "%s:%d VEXASmmspGroupSet() delete [%s] failed!! vexaerr=0x%04X", VEXA_SOURCE,
                       __LINE__, old_name, VLIBErrGet());
        rc = VEXANetBackupSetServerPasswd(old_name, nullptr, nullptr, NETBKP_OP_DELETE);
    } else {
        // A failed smmsp rename ends the call before the password is modified.
        if (std::strcmp(old_name, new_name) != 0 && VEXASmmspGroupSet(old_name, new_name, SMMSP_GROUP_RENAME) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXASmmspGroupSet() modify [%s]->[%s] failed!! vexaerr=0x%04X", VEXA_SOURCE,
                       __LINE__, old_name, new_name, VLIBErrGet());
            return false;
        }
        // "admin" is passed to the modify call as "root".
        const char* old_stored = std::strcmp(old_name, "admin") == 0 ? "root" : old_name;
        const char* new_stored = std::strcmp(new_name, "admin") == 0 ? "root" : new_name;
        rc = VEXANetBackupSetServerPasswd(old_stored, new_stored, secret.c_str(), NETBKP_OP_MODIFY);
    }
    if (rc != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXANetBackupSetServerPasswd() failed", VEXA_SOURCE, __LINE__);
        return false;
    }
    return true;
}

// Runs read on the opened user database under a shared password lock. Returns -1 if the lock or
// the open fails, and a failed unlock turns any result into -1.
int read_users(const std::function<int(PUSER_DB)>& read) {
    group::OpLock lock(LK_PW, LOCK_SH);
    if (!lock.held()) return -1;
    int result = -1;
    if (PUSER_DB set = VEXAUserDBOpen()) {
        result = read(set);
        VEXAUserDBClose(set);
    } else {
        VLIB_ERR(ERR_OPEN_FAILED);
    }
    if (!lock.release()) return -1;
    return result;
}

// Takes the name, uid and optional gid from a ':'-separated line, refusing lines with fewer than 3
// fields. For example, "bob:x:1026:100" gives bob, 1026 and 100; without a fourth field the gid is
// 0.
bool parse_name_uid(const std::string& line, NameUid* out) {
    const auto fields = user::split(line, ':');
    if (fields.size() < 3) return false;
    out->name = fields[0];
    out->uid = std::atoi(fields[2].c_str());
    out->gid = fields.size() > 3 ? std::atoi(fields[3].c_str()) : 0;
    return true;
}

bool walk_accounts(PUSER_DB set, const std::function<bool(int type, const NameUid& account)>& visit) {
    // Visits accounts in the name table and skips lines that do not parse. A domain account is
    // visited whatever its uid. A local account is skipped when its uid is below USER_UID_FIRST,
    // or when it is the guest uid and guest is unsupported.
    const bool guest = VLIBIsGuestSupported() == 1;
    (void)VEXABDbCursorSetType(set->pPWDName, BDB_CURSOR_FIRST);
    const bool read = user::walk_text(set->pPWDName, [&](const std::string& key, const std::string& value) {
        NameUid account;
        if (!parse_name_uid(value, &account)) return true;
        const int type = user::is_domain_name(key) ? USER_ENUM_DOMAIN : USER_ENUM_LOCAL;
        if (type == USER_ENUM_LOCAL && account.uid != -1) {
            // The unsigned cast makes negative uids other than -1 compare as large, so they are
            // not skipped here.
            if (static_cast<unsigned>(account.uid) < USER_UID_FIRST) return true;
            if (account.uid == USER_GUEST_UID && !guest) return true;
        }
        return visit(type, account);
    });
    // A failed walk sets ERR_ENUM_FAILED.
    if (!read) VLIB_ERR(ERR_ENUM_FAILED);
    return read;
}

}  // namespace vexa::useropr
