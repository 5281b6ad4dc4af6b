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
#include <sys/file.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vexa/support/named_lock.hpp"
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
    std::printf("name:        %s\n", user->szName);
    std::printf("type:        %s\n", user->type == USER_TYPE_DOMAIN ? "domain" : "local");
    std::printf("uid:         %d\ngid:         %d\n", user->uid, user->gid);
    std::printf("description: %s\nhome:        %s\nshell:       %s\n", user->szDescription, user->szHomeDir,
                user->szShell);
    std::printf("expire:      %d\nmail:        %s\nprivilege:   %d\n", user->expire, user->szMail, user->privilege);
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

int user_list(PUSER_DB db) {
    void* key = nullptr;
    int key_size = 0;
    void* value = nullptr;
    int value_size = 0;
    std::vector<std::string> keys;
    (void)VEXABDbCursorSetType(db->pPWDName, BDB_CURSOR_FIRST);
    while (VEXABDbCursorGet(db->pPWDName, 1, &key, &key_size, &value, &value_size) == 0) {
        (void)VEXABDbCursorSetType(db->pPWDName, BDB_CURSOR_NEXT);
        keys.emplace_back(static_cast<const char*>(key));
    }
    std::free(key);
    std::free(value);
    const bool ended = VLIBErrGet() == ERR_DB_NO_MORE_RECORDS;
    PVEXAUSER user = nullptr;
    for (const std::string& k : keys) {
        if (VEXAUserDBGet(db, k.c_str(), &user) != 0) {
            std::printf("%s\t(unreadable, vexaerr=0x%04X)\n", k.c_str(), VLIBErrGet());
            continue;
        }
        std::printf("%s\t%d\t%d\t%s\t%s\n", user->szName, user->uid, user->gid,
                    user->type == USER_TYPE_DOMAIN ? "domain" : "local", user->szHomeDir);
    }
    std::free(user);
    return ended ? 0 : fail("list");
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
        joined += *member;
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
    std::printf("name:    %s\ngid:     %d\ntype:    %s\nmembers: %s\n", group->szName, group->gid, group_type(group),
                members(group).c_str());
    std::free(group);
    return 0;
}

int group_list() {
    vexa::NamedLock lock(LK_PW | LK_GR, LOCK_SH);
    if (!lock.held()) return fail("taking the group locks");
    PGROUP_DB db = VEXAGroupDBOpen();
    if (db == nullptr) return fail("group open");
    // The cursor's own walk: the store's bookkeeping records are not groups.
    (void)VEXABDbCursorSetType(db->pGRPName, BDB_CURSOR_FIRST);
    PVEXAGROUP group = nullptr;
    while (VEXAGroupDBGetByCursor(db, &group, GROUP_TYPE_LOCAL | GROUP_TYPE_DOMAIN, 1) == 0)
        std::printf("%s\t%d\t%s\t%s\n", group->szName, group->gid, group_type(group), members(group).c_str());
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

const char* text(const char* value) { return value != nullptr ? value : ""; }

void print_share(const VEXASHARE* share) {
    std::printf("name:           %s\n", share->szName);
    std::printf("comment:        %s\npath:           %s\n", text(share->szComment), text(share->szPath));
    std::printf("guest access:   %s\n", access_name(share->fType));
    std::printf("browseable:     %s\nftp write only: %s\n", share->browseable ? "yes" : "no",
                share->ftpWriteOnly ? "yes" : "no");
    std::printf("invalid users:  %s\nwrite list:     %s\nread list:      %s\n", text(share->szInvalidUsers),
                text(share->szWriteList), text(share->szReadList));
}

int keep_every_share(const VEXASHARE*, int) { return 0; }

int share_get(PVEXASHAREDB db, const char* name) {
    PVEXASHARE share = nullptr;
    const int rc = VEXAShareDBGet(db, name, &share);
    if (rc == 0) print_share(share);
    std::free(share);
    return rc == 0 ? 0 : fail("share get");
}

int share_list(PVEXASHAREDB db) {
    PVLIBSzList names = PslVLIBSzListAlloc(SZLIST_MIN_SIZE);
    if (names == nullptr) return fail("share list");
    if (VEXAShareDBEnumInternal(db, &names, nullptr, keep_every_share, nullptr, nullptr, 0) < 0) {
        VLIBSzListFree(names);
        return fail("share list");
    }
    PVEXASHARE share = nullptr;
    int rc = 0;
    for (uint32_t i = 0; i < names->nItem; ++i) {
        const char* name = SzVLIBSzListGet(names, static_cast<int>(i));
        if (VEXAShareDBGet(db, name, &share) != 0) {
            std::printf("%s\t(unreadable, vexaerr=0x%04X)\n", name, VLIBErrGet());
            rc = 1;
            continue;
        }
        std::printf("%s\t%s\t%s\n", share->szName, text(share->szPath), access_name(share->fType));
    }
    std::free(share);
    VLIBSzListFree(names);
    return rc;
}

int share_command(const std::string& command, const char* name) {
    // Readers share the SMB lock; a check may rebuild the store.
    vexa::NamedLock lock(LK_SMB, command == "check" ? LOCK_EX : LOCK_SH);
    if (!lock.held()) return fail("taking the share lock");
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
