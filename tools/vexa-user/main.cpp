// vexa-user: looks at the accounts, groups and shares of an appliance (the one
// under VEXA_ROOT, or this machine's) through their stores.
//   vexa-user get NAME         one account, field by field
//   vexa-user list             every account, one line each, in the stores' order
//   vexa-user check            brings the user stores up to date and says what it did
//   vexa-user group get NAME   one group and its members
//   vexa-user group list       every group, system groups too, one line each
//   vexa-user group check      brings the group stores up to date
//   vexa-user share get NAME   one share, field by field
//   vexa-user share list       every share, one line each, by upper-cased name
//   vexa-user share check      rebuilds the share store from smb.conf when stale
//
// Everything shown comes from files anyone with an account may have edited:
// it is printed as data, control bytes escaped, so that one record stays one
// line and nothing reaches the terminal as a command. Password hashes and
// secrets are never shown. Exit status: 0 done, 1 a lookup or store failed
// (the reason on stderr), 2 a usage error.
#include <sys/file.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vexa/support/named_lock.hpp"
#include "vexa/support/shown.hpp"
#include "vexa/vexa.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: vexa-user get NAME | list | check\n"
                 "       vexa-user group get NAME | group list | group check\n"
                 "       vexa-user share get NAME | share list | share check\n");
    return 2;
}

int fail(const char* what) {
    std::fprintf(stderr, "vexa-user: %s failed (vexaerr=0x%04X)\n", what, VLIBErrGet());
    return 1;
}

// Text as data; a null pointer shows as nothing.
std::string shown(const char* text) { return vexa::shown(text != nullptr ? text : ""); }

// A record of a listing that cannot be read: said on stderr, the listing goes on.
void unreadable(const char* what, const char* name) {
    std::fprintf(stderr, "vexa-user: %s [%s] unreadable (vexaerr=0x%04X)\n", what, shown(name).c_str(), VLIBErrGet());
}

std::string upper(const char* name) {
    const int length = VLIBUnicodeUTF8StrUpper(name, nullptr, 0);
    if (length < 0) return {};
    std::string key(static_cast<size_t>(length) + 1, '\0');
    VLIBUnicodeUTF8StrUpper(name, key.data(), length + 1);
    key.resize(static_cast<size_t>(length));
    return key;
}

// What "check" prints for the result of opening a store and checking it.
const char* check_outcome(int opened, int checked) {
    return opened == 1 ? "built" : checked == 1 ? "rebuilt or reopened" : "up to date";
}

// ---- accounts ----

// The password hash is never shown: only whether there is one.
void print_user(const VEXAUSER* user) {
    std::printf("name:        %s\n", shown(user->szName).c_str());
    std::printf("type:        %s\n", user->type == USER_TYPE_DOMAIN ? "domain" : "local");
    std::printf("uid:         %d\ngid:         %d\n", user->uid, user->gid);
    std::printf("description: %s\nhome:        %s\nshell:       %s\n", shown(user->szDescription).c_str(),
                shown(user->szHomeDir).c_str(), shown(user->szShell).c_str());
    std::printf("expire:      %d\nmail:        %s\nprivilege:   %d\n", user->expire, shown(user->szMail).c_str(),
                user->privilege);
    std::printf("password:    %s\n", *user->szPasswd != '\0' ? "set" : "none");
}

int user_get(PUSER_DB db, const char* name) {
    PVEXAUSER user = nullptr;
    if (VEXAUserDBGet(db, upper(name).c_str(), &user) != 0) {
        std::free(user);
        return fail("get");
    }
    print_user(user);
    std::free(user);
    return 0;
}

// The keys of the name store, special records passed over.
bool user_keys(PUSER_DB db, std::vector<std::string>* keys) {
    void* key = nullptr;
    int key_size = 0;
    void* value = nullptr;
    int value_size = 0;
    (void)VEXABDbCursorSetType(db->pPWDName, BDB_CURSOR_FIRST);
    while (VEXABDbCursorGet(db->pPWDName, 1, &key, &key_size, &value, &value_size) == 0) {
        (void)VEXABDbCursorSetType(db->pPWDName, BDB_CURSOR_NEXT);
        keys->emplace_back(static_cast<const char*>(key), strnlen(static_cast<const char*>(key),
                                                                  static_cast<size_t>(key_size)));
    }
    std::free(key);
    std::free(value);
    return VLIBErrGet() == ERR_DB_NO_MORE_RECORDS;
}

int user_list(PUSER_DB db) {
    std::vector<std::string> keys;
    if (!user_keys(db, &keys)) return fail("list");
    PVEXAUSER user = nullptr;
    int rc = 0;
    for (const std::string& key : keys) {
        if (VEXAUserDBGet(db, key.c_str(), &user) != 0) {
            unreadable("account", key.c_str());
            rc = 1;
            continue;
        }
        std::printf("%s\t%d\t%d\t%s\t%s\n", shown(user->szName).c_str(), user->uid, user->gid,
                    user->type == USER_TYPE_DOMAIN ? "domain" : "local", shown(user->szHomeDir).c_str());
    }
    std::free(user);
    return rc;
}

int user_command(const std::string& command, const char* name) {
    // Lookups share the accounts lock with other readers; a check may rebuild.
    vexa::NamedLock lock(LK_PW, command == "check" ? LOCK_EX : LOCK_SH);
    if (!lock.held()) return fail("taking the accounts lock");
    PUSER_DB db = nullptr;
    int rc = 0;
    if (command == "check") {
        const int opened = VEXAUserDBOpenFile(&db, SZ_USER_DB_PREFIX);
        if (opened < 0) return fail("open");
        const int checked = opened == 1 ? 1 : VEXAUserDBCheckAndRebuild(&db);
        if (checked < 0) rc = fail("check");
        else std::printf("%s\n", check_outcome(opened, checked));
    } else {
        db = VEXAUserDBOpen();
        if (db == nullptr) return fail("open");
        rc = command == "get" ? user_get(db, name) : user_list(db);
    }
    VEXAUserDBClose(db);
    return rc;
}

// ---- groups ----

std::string members(const VEXAGROUP* group) {
    std::string joined;
    for (char** member = group->ppszMember; member != nullptr && *member != nullptr; ++member) {
        if (!joined.empty()) joined += ',';
        joined += shown(*member);
    }
    return joined;
}

const char* group_type(const VEXAGROUP* group) { return group->type == GROUP_TYPE_DOMAIN ? "domain" : "local"; }

int group_get(const char* name) {
    // VEXAGroupGet takes the group locks itself.
    PVEXAGROUP group = nullptr;
    if (VEXAGroupGet(name, &group) != 0) {
        std::free(group);
        return fail("group get");
    }
    std::printf("name:    %s\ngid:     %d\ntype:    %s\nmembers: %s\n", shown(group->szName).c_str(), group->gid,
                group_type(group), members(group).c_str());
    std::free(group);
    return 0;
}

int group_list() {
    // Building the group stores reads the user database.
    vexa::NamedLock lock(LK_PW | LK_GR, LOCK_SH);
    if (!lock.held()) return fail("taking the group locks");
    PGROUP_DB db = VEXAGroupDBOpen();
    if (db == nullptr) return fail("group open");
    // The cursor's own walk: the store's bookkeeping records are not groups.
    (void)VEXABDbCursorSetType(db->pGRPName, BDB_CURSOR_FIRST);
    PVEXAGROUP group = nullptr;
    while (VEXAGroupDBGetByCursor(db, &group, GROUP_TYPE_LOCAL | GROUP_TYPE_DOMAIN, 1) == 0)
        std::printf("%s\t%d\t%s\t%s\n", shown(group->szName).c_str(), group->gid, group_type(group),
                    members(group).c_str());
    const bool ended = VLIBErrGet() == ERR_DB_NO_MORE_RECORDS;
    std::free(group);
    VEXAGroupDBClose(db);
    return ended ? 0 : fail("group list");
}

int group_check() {
    vexa::NamedLock lock(LK_PW | LK_GR, LOCK_EX);
    if (!lock.held()) return fail("taking the group locks");
    PGROUP_DB db = nullptr;
    const int opened = VEXAGroupDBOpenFile(&db, SZ_GROUP_DB_PREFIX);
    if (opened < 0) return fail("group open");
    const int checked = opened == 1 ? 1 : VEXAGroupDBCheckAndRebuild(&db);
    int rc = 0;
    if (checked < 0) rc = fail("group check");
    else std::printf("%s\n", check_outcome(opened, checked));
    VEXAGroupDBClose(db);
    return rc;
}

// ---- shares ----

const char* access_name(int type) {
    switch (type) {
        case SHARE_FTYPE_RO: return "read-only";
        case SHARE_FTYPE_RW: return "read-write";
        case SHARE_FTYPE_NA: return "no access";
        default: return "unknown";
    }
}

void print_share(const VEXASHARE* share) {
    std::printf("name:           %s\n", shown(share->szName).c_str());
    std::printf("comment:        %s\npath:           %s\n", shown(share->szComment).c_str(),
                shown(share->szPath).c_str());
    std::printf("guest access:   %s\n", access_name(share->fType));
    std::printf("browseable:     %s\nftp write only: %s\n", share->browseable ? "yes" : "no",
                share->ftpWriteOnly ? "yes" : "no");
    std::printf("invalid users:  %s\nwrite list:     %s\nread list:      %s\n", shown(share->szInvalidUsers).c_str(),
                shown(share->szWriteList).c_str(), shown(share->szReadList).c_str());
}

int share_get(PVEXASHAREDB db, const char* name) {
    PVEXASHARE share = nullptr;
    const int rc = VEXAShareDBGet(db, name, &share);
    if (rc == 0) print_share(share);
    std::free(share);
    return rc == 0 ? 0 : fail("share get");
}

// One walk of the store, reserved sections and bookkeeping records passed over.
int share_list(PVEXASHAREDB db) {
    PVEXASHARE share = nullptr;
    (void)VEXABDbCursorSetType(db->pDb, BDB_CURSOR_FIRST);
    while (VEXAShareDBCursorGet(db, &share) == 0) {
        (void)VEXABDbCursorSetType(db->pDb, BDB_CURSOR_NEXT);
        std::printf("%s\t%s\t%s\n", shown(share->szName).c_str(), shown(share->szPath).c_str(),
                    access_name(share->fType));
    }
    const bool ended = VLIBErrGet() == ERR_DB_NO_MORE_RECORDS;
    std::free(share);
    return ended ? 0 : fail("share list");
}

int share_command(const std::string& command, const char* name) {
    // Building the share store converts every user list against the user
    // and group databases: their locks are held with the share lock, shared
    // for lookups, exclusive for a check that may rebuild.
    vexa::NamedLock lock(LK_PW | LK_GR | LK_SMB, command == "check" ? LOCK_EX : LOCK_SH);
    if (!lock.held()) return fail("taking the share locks");
    if (command == "check") {
        PVEXASHAREDB db = nullptr;
        const int opened = VEXAShareDBOpen(&db, SZF_SHARE_DB);
        if (opened < 0) return fail("share open");
        const int checked = opened == 1 ? 1 : VEXAShareDBCheckAndRebuild(&db);
        int rc = 0;
        if (checked < 0) rc = fail("share check");
        else std::printf("%s\n", check_outcome(opened, checked));
        VEXAShareDBClose(db);
        return rc;
    }
    PVEXASHAREDB db = VEXAShareDBOpenDefault();
    if (db == nullptr) return fail("share open");
    const int rc = command == "get" ? share_get(db, name) : share_list(db);
    VEXAShareDBClose(db);
    return rc;
}

// "get" takes a name; "list" and "check" take nothing.
bool well_formed(const std::string& command, int rest) {
    return (command == "get" && rest == 1) || ((command == "list" || command == "check") && rest == 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string first = argv[1];
    if (first == "group" || first == "share") {
        if (argc < 3 || !well_formed(argv[2], argc - 3)) return usage();
        const std::string command = argv[2];
        const char* name = argc == 4 ? argv[3] : nullptr;
        if (first == "share") return share_command(command, name);
        return command == "get" ? group_get(name) : command == "list" ? group_list() : group_check();
    }
    if (!well_formed(first, argc - 2)) return usage();
    return user_command(first, argc == 3 ? argv[2] : nullptr);
}
