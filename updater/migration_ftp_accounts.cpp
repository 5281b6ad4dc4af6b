// The FTP system accounts that firmware from build 230 on needs: the group
// "ftp" and the users "ftp" and "anonymous". Ordinary accounts and groups that
// already carry one of those names stay as they are; a copy of each under a
// free name keeps their owner's access and password for the user to move to.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "migration_accounts.hpp"
#include "migration_steps.hpp"
#include "vexa/error.h"
#include "vexa/group.h"
#include "vexa/kvfile.h"
#include "vexa/log.h"
#include "vexa/support/named_lock.hpp"
#include "vexa/syslog.h"
#include "vexa/user.h"

namespace migration {

namespace {

// Ids up to this one are the system's own accounts and groups.
constexpr unsigned kLastSystemId = 1024;

constexpr int kFtpGroupCopyEvent = 0x11800602;
constexpr int kUserCopyEvent = 0x11800e02;
constexpr int kLastGroupSuffix = 63;
constexpr int kLastUserSuffix = 127;
constexpr std::size_t kUserNameBuffer = 64;

// Frees a record the library allocated.
struct FreeRecord {
    void operator()(void* record) const { std::free(record); }
};

// The first of base1 .. base<last> for which taken says no; empty when all
// are taken or a lookup failed.
template <typename Taken>
std::string first_free_name(const char* base, int last, Taken taken) {
    for (int suffix = 1; suffix <= last; ++suffix) {
        char name[kUserNameBuffer];
        if (std::snprintf(name, sizeof name, "%s%d", base, suffix) >= static_cast<int>(sizeof name)) return "";
        const Lookup lookup = taken(name);
        if (lookup == Lookup::missing) return name;
        if (lookup == Lookup::failed) return "";
    }
    return "";
}

// A user-made group "ftp" (one the user created, with an id above the
// system's) gets a copy under the first free name "ftp1" .. "ftp63".
bool copy_user_made_ftp_group() {
    gid_t gid = 0;
    const Lookup lookup = lookup_group("ftp", &gid);
    if (lookup == Lookup::failed) {
        VLIBSyslog(LOG_ERR, "%s:%d Failed to look up [ftp] in %s.", kSource, __LINE__, kGroupFile);
        return false;
    }
    if (lookup == Lookup::missing || gid <= kLastSystemId) return true;

    const std::string free_name = first_free_name("ftp", kLastGroupSuffix, [](const char* name) {
        return lookup_group(name);
    });
    if (free_name.empty()) return false;

    PVEXAGROUP read = nullptr;
    const int got = VEXAGroupGet("ftp", &read);
    const std::unique_ptr<VEXAGROUP, FreeRecord> group(read);
    if (got != 0 || !group) {
        VLIBSyslog(LOG_ERR, "%s (%d) Failed to VEXAGroupGet() group [ftp].", kFunction, __LINE__);
        return false;
    }
    PVEXAGROUP built = nullptr;
    const int alloc = VEXAGroupAlloc2(&built, free_name.c_str(), group->gid, group->ppszMember);
    const std::unique_ptr<VEXAGROUP, FreeRecord> copy(built);
    if (alloc != 0 || !copy) return false;
    if (VEXAGroupSet(nullptr, copy.get()) != 0) return false;
    VEXALogEventWrite(LOG_CLASS_MAN, 1, kFtpGroupCopyEvent, "ftp", free_name.c_str(), "", "");
    return true;
}

// Insertions on top of the account files; each names its file when it fails.
struct Insertion {
    const char* file;
    const char* line;
    const char* failure;  // the log format, with the source (or function) and line
};

bool insert(const Insertion& insertion) {
    if (VLIBFileAddLine(insertion.file, nullptr, insertion.line, 0) >= 1) return true;
    VLIBSyslog(LOG_ERR, insertion.failure, kSource, __LINE__);
    return false;
}

constexpr const char* kGroupFailure = "%s:%d Failed to VLIBFileAddLine in to /etc/group.";
constexpr const char* kPasswdFailure = "%s:%d Failed to VLIBFileAddLine in to /etc/passwd.";
constexpr const char* kShadowFailure = "%s (%d) Failed to VLIBFileAddLine in to /etc/shadow.";

// The group "ftp" and the users "anonymous" and "ftp", where missing, in that
// order; the first failure ends the insertions.
bool add_missing_ftp_accounts() {
    const vexa::NamedLock lock(LK_PW | LK_GR);
    if (!lock.held()) return false;

    Lookup lookup = lookup_group("ftp");
    if (lookup == Lookup::failed) return false;
    if (lookup == Lookup::missing && !insert({kGroupFile, "ftp:x:21:nobody,ftp,nobody", kGroupFailure})) return false;

    struct User {
        const char* name;
        const char* passwd_line;
        const char* shadow_line;
    };
    constexpr User kUsers[] = {
        {"anonymous", "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin", "anonymous:*:10933:0:99999:7:::"},
        {"ftp", "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin", "ftp:*:10933:0:99999:7:::"},
    };
    for (const User& user : kUsers) {
        lookup = lookup_user(user.name);
        if (lookup == Lookup::failed) return false;
        if (lookup == Lookup::found) continue;
        if (!insert({kPasswdFile, user.passwd_line, kPasswdFailure})) return false;
        if (!insert({kShadowFile, user.shadow_line, kShadowFailure})) return false;
    }
    return true;
}

}  // namespace

int RenameConflictingUser(const char* name) {
    uid_t uid = 0;
    const Lookup lookup = lookup_user(name, &uid);
    if (lookup == Lookup::failed) {
        VLIBSyslog(LOG_ERR, "%s:%d Failed to look up [%s] in %s.", kSource, __LINE__, name, kPasswdFile);
        return -1;
    }
    if (lookup == Lookup::missing || uid <= kLastSystemId) return 0;

    const std::string free_name = first_free_name(name, kLastUserSuffix, [](const char* candidate) {
        return lookup_user(candidate);
    });
    if (free_name.empty()) return -1;

    PVEXAUSER read = nullptr;
    const int got = VEXAUserGet(name, &read);
    const std::unique_ptr<VEXAUSER, FreeRecord> old(read);
    if (got != 0 || !old) {
        VLIBSyslog(LOG_ERR, "%s (%d) Failed to VEXAUserGet() user [%s].", kFunction, __LINE__, name);
        return -1;
    }
    char lm[CB_USER_SMB_HASH] = {};
    char nt[CB_USER_SMB_HASH] = {};
    if (VEXAUserGetSmbPasswd(name, lm, sizeof lm, nt, sizeof nt) != 0) {
        VLIBSyslog(LOG_ERR, "%s (%d) Failed to VEXAUserGetSmbPasswd() user [%s].", kFunction, __LINE__, name);
        return -1;
    }

    // The copy starts without a password; the old account's hashes follow
    // unchanged, so its owner keeps the password the account had.
    PVEXAUSER built = nullptr;
    const int alloc = VEXAUserAlloc(&built, free_name.c_str(), "", -1, USER_DEFAULT_GID, old->szDescription, "", "",
                                    old->expire, "", 0);
    const std::unique_ptr<VEXAUSER, FreeRecord> copy(built);
    if (alloc != 0 || !copy) return -1;
    if (VEXAUserSet(nullptr, copy.get()) == 0)
        VEXALogEventWrite(LOG_CLASS_MAN, 1, kUserCopyEvent, name, free_name.c_str(), "", "");

    const PVEXAUSER users[] = {copy.get()};
    const char* hashes[] = {old->szPasswd};
    const char* lms[] = {lm};
    const char* nts[] = {nt};
    if (VEXAUserSetPasswd(users, hashes, lms, nts, 1) != 0) {
        VLIBSyslog(LOG_ERR, "%s (%d) Failed to VEXAUserSetPasswd() user [%s].", kFunction, __LINE__,
                   free_name.c_str());
        return -1;
    }
    return 0;
}

bool CreateFtpAccounts() {
    // Without the file the databases cannot be built; a lookup then fails and says so.
    (void)ensure_user_attribute_file();
    const bool ok = copy_user_made_ftp_group() && RenameConflictingUser("ftp") == 0 &&
                    RenameConflictingUser("anonymous") == 0 && add_missing_ftp_accounts();
    if (!ok) VLIBSyslog(LOG_ERR, "%s (%d) Failed to add ftp user/group.", kFunction, __LINE__);
    return ok;
}

}  // namespace migration
