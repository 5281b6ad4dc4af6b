/*
 * Tests the account layer on a fixture root whose group file SetUp writes afresh for each test:
 * lookups by name and uid, SMB hashes, enumeration, free uid choice, account creation and rename,
 * canonical user lists and password writes. The helpers make and set_one build records with
 * VEXAUserAlloc, passing -1 as uid to leave the choice to the store, and free them with std::free
 * once VEXAUserSet has used them. Expectations go by the files read back through root and by
 * VLIBErrGet after each failing call.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../user/user_fixture.hpp"
#include "vexa/group.h"
#include "vexa/share.h"
#include "vexa/strlist.h"

namespace {

using vexa::test::UserRoot;

class UserOps : public UserRoot {
protected:
    void SetUp() override {
        UserRoot::SetUp();
        // The staff member list is padded with nobody at both ends, as the system writes lists;
        // the rename test expects ppszMember to start at the real first member, so the padding is
        // not reported as a member.
        root.write("/etc/group", "#$_@GID__INDEX@_$65536$\nusers:x:100:\nstaff:x:65536:nobody,Alice,bob,nobody\n");
        root.write("/etc/group_desc", "");
    }
    // A record of the given fields; the caller frees it.
    PVEXAUSER make(const char* name, int uid, const char* password = "secret") {
        PVEXAUSER record = nullptr;
        EXPECT_EQ(VEXAUserAlloc(&record, name, password, uid, -1, "", "", "", 0, "", 0), 0);
        return record;
    }
    // A null old_name creates an account, a name changes that account; VEXAUserSet's code is
    // returned as it is.
    int set_one(const char* old_name, const char* name, int uid, const char* password = "secret") {
        PVEXAUSER record = make(name, uid, password);
        const int rc = VEXAUserSet(old_name, record);
        std::free(record);
        return rc;
    }
    std::vector<std::string> names(PVLIBSzList list) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < list->nItem; ++i) out.emplace_back(SzVLIBSzListGet(list, static_cast<int>(i)));
        return out;
    }
};

// Name lookup ignores case but reports the stored spelling: alice finds Alice. The hash buffers
// need 33 bytes, 32 hex digits and a terminator, so a buffer of 32 is refused with
// ERR_BAD_PARAMETERS.
TEST_F(UserOps, LookupsByNameUidAndSmbHashes) {
    ASSERT_EQ(VEXAUserGet("alice", &user), 0);
    EXPECT_STREQ(user->szName, "Alice");
    ASSERT_EQ(VEXAUserGetByUid(1027, &user), 0);
    EXPECT_STREQ(user->szName, "bob");
    EXPECT_EQ(VEXAUserGetByUid(1999, &user), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_USER_NOT_FOUND);

    char lm[33];
    char nt[33];
    ASSERT_EQ(VEXAUserGetSmbPasswd("ALICE", lm, sizeof lm, nt, sizeof nt), 0);
    EXPECT_STREQ(lm, "E52CAC67419A9A224A3B108F3FA6CB6D");
    EXPECT_STREQ(nt, "8846F7EAEE8FB117AD06BDD830B7586C");
    EXPECT_EQ(VEXAUserGetSmbPasswd("ALICE", lm, 32, nt, sizeof nt), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    // bob resolves by uid, yet a request for his hashes fails with ERR_USER_NOT_FOUND.
    EXPECT_EQ(VEXAUserGetSmbPasswd("bob", lm, sizeof lm, nt, sizeof nt), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_USER_NOT_FOUND);
}

// The expected order admin, Alice, bob, guest ignores case: byte order would put Alice before
// admin. A flag set of 0 is refused rather than giving an empty list.
TEST_F(UserOps, EnumerationLeavesOutSystemAccounts) {
    PVLIBSzList list = PslVLIBSzListAlloc(SZLIST_MIN_SIZE);
    EXPECT_EQ(VEXAUserEnum(&list, USER_ENUM_LOCAL), 4);
    EXPECT_EQ(names(list), (std::vector<std::string>{"admin", "Alice", "bob", "guest"})) << "root left out";
    EXPECT_EQ(VEXAUserTotalNum(USER_ENUM_LOCAL | USER_ENUM_DOMAIN), 4);
    EXPECT_EQ(VEXAUserEnum(&list, 0), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    VLIBSzListFree(list);

    PVEXALOCALUSERINFO head = nullptr;
    ASSERT_EQ(VEXALocalUserInfoEnum(&head), 4);
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->szName, "admin");
    ASSERT_NE(head->pNext, nullptr);
    EXPECT_STREQ(head->pNext->szName, "Alice");
    EXPECT_EQ(head->pNext->uid, 1030);
    EXPECT_EQ(head->pNext->gid, 100);
    VEXALocalUserInfoFree(head);
}

// Each case stores a current uid and marks uids taken by writing keys into the uid table; keys are
// never removed, so later cases still see 1031 and 1032 taken.
TEST_F(UserOps, FreeUid) {
    const struct {
        int32_t current;
        std::vector<int> taken;
        int expected;
    } cases[] = {
        {1030, {1031, 1032}, 1033},
        {3072, {}, 1024 + 2},  // 1024 admin and 1025 guest are taken
        {1023, {}, 1026},
    };
    ASSERT_EQ(open_live(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        ASSERT_EQ(VEXABDbSet(db->pPWDUID, SZK_USER_CURRENT_UID, CB_USER_CURRENT_UID, &c.current, sizeof c.current),
                  0);
        for (int uid : c.taken) {
            // A uid key is six digits with leading zeros: 1031 gives 001031, and its length 7
            // counts the terminator, as 2 does for the value X.
            const std::string key = std::to_string(uid).insert(0, 6 - std::to_string(uid).size(), '0');
            ASSERT_EQ(VEXABDbSet(db->pPWDUID, key.c_str(), 7, "X", 2), 0);
        }
        EXPECT_EQ(VEXAUserGetFreeUid(db), c.expected);
    }
    // Once every uid from 1024 through 3072 is taken, VEXAUserGetFreeUid has nothing to give: -1
    // with ERR_NO_FREE_UID.
    for (int uid = 1024; uid <= 3072; ++uid) {
        char key[8];
        std::snprintf(key, sizeof key, "%06d", uid);
        ASSERT_EQ(VEXABDbSet(db->pPWDUID, key, 7, "X", 2), 0);
    }
    EXPECT_EQ(VEXAUserGetFreeUid(db), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_NO_FREE_UID);
}

// A new account with uid -1 gets 1031 and gid 100, and the index line in vexauser.conf records
// 1031.
TEST_F(UserOps, NewAccountsTakeUidsAndRefuseCaseTwins) {
    ASSERT_EQ(set_one(nullptr, "carol", -1), 0);
    ASSERT_EQ(VEXAUserGet("carol", &user), 0);
    EXPECT_EQ(user->uid, 1031);
    EXPECT_EQ(user->gid, 100);
    EXPECT_NE(root.read("/etc/vexauser.conf").find("#$_@UID__INDEX@_$1031$"), std::string::npos);
    ASSERT_EQ(set_one(nullptr, "dave", 1500), 0);
    EXPECT_NE(root.read("/etc/vexauser.conf").find("#$_@UID__INDEX@_$1031$"), std::string::npos)
        << "an explicit uid leaves the index alone";

    // passwd is kept so the refused case twin can be shown to leave it unchanged: a name differing
    // only in case counts as existing.
    const std::string passwd = root.read("/etc/passwd");
    EXPECT_EQ(set_one(nullptr, "CAROL", -1), -1) << "every account failed";
    EXPECT_EQ(VLIBErrGet(), ERR_USER_EXISTS);
    EXPECT_EQ(root.read("/etc/passwd"), passwd);
}

TEST_F(UserOps, CanonicalUserLists) {
    // Alice and alice name one account and give one entry; nobody, the unknown ghost and the empty
    // name are dropped; BOB comes out as the stored bob. A list with no known name gives an empty
    // string, not an error.
    const char* names[] = {"Alice", "alice", "nobody", "ghost", "", "BOB", nullptr};
    char* buf = nullptr;
    int size = 0;
    ASSERT_EQ(VEXAUserGetValidUserList(names, &buf, &size), 0);
    EXPECT_STREQ(buf, "Alice,bob");
    const char* none[] = {"ghost", nullptr};
    ASSERT_EQ(VEXAUserGetValidUserList(none, &buf, &size), 0);
    EXPECT_STREQ(buf, "");
    ASSERT_GE(open_live(), 0);
    EXPECT_EQ(VEXAUserGetValidUserList2("alice,@staff", &buf, &size, nullptr, db), -1) << "a group needs a group set";
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_FORMAT);
    PGROUP_DB groups = VEXAGroupDBOpen();
    ASSERT_NE(groups, nullptr);
    // Group names match without case and are written as stored, an unknown group is dropped, and a
    // domain account is dropped when the appliance is in no domain.
    ASSERT_EQ(VEXAUserGetValidUserList2("alice,@STAFF,@nosuch,CORP\\x", &buf, &size, groups, db), 0);
    EXPECT_STREQ(buf, "Alice,@staff") << "a domain name outside a domain is dropped";
    VEXAGroupDBClose(groups);
    std::free(buf);
}

// ghost is no account and is skipped, so the call succeeds on Alice alone, writing both her shadow
// line and her smbpasswd line with uid and hashes.
TEST_F(UserOps, SetPasswdWritesBothLinesAndFailsWhenNothingChanged) {
    PVEXAUSER alice = make("Alice", 1030);
    PVEXAUSER ghost = make("ghost", 1099);
    const PVEXAUSER users[] = {alice, ghost};
    const char* hashes[] = {"$1$zz$newhash", "$1$zz$other"};
    const char* lm[] = {"11111111111111111111111111111111", "22222222222222222222222222222222"};
    const char* nt[] = {"33333333333333333333333333333333", "44444444444444444444444444444444"};
    ASSERT_EQ(VEXAUserSetPasswd(users, hashes, lm, nt, 2), 0);
    EXPECT_NE(root.read("/etc/shadow").find("Alice:$1$zz$newhash:15000:0:99999:7::20000:\n"), std::string::npos);
    EXPECT_EQ(root.read("/usr/vexa/etc/private/smbpasswd"),
              "Alice:1030:11111111111111111111111111111111:33333333333333333333333333333333:[U          ]:"
              "LCT-5F000000:\n");
    const std::string shadow = root.read("/etc/shadow");
    EXPECT_EQ(VEXAUserSetPasswd(users + 1, hashes, lm, nt, 1), -1);
    // A hash holding a line break is refused before anything is written: shadow stays as it was
    // after the first call.
    const char* forged[] = {"x:0:0\nroot::0"};
    EXPECT_EQ(VEXAUserSetPasswd(users, forged, lm, nt, 1), -1) << "a hash that would forge a line";
    EXPECT_EQ(root.read("/etc/shadow"), shadow);
    std::free(alice);
    std::free(ghost);
}

// smb.conf spells the account alice, Alice and ALICE across shares; after the rename each spelling
// reads Carol, and the nobody padding of the read list is not part of what VEXAShareGet reports.
TEST_F(UserOps, RenameReachesSharesGroupsFtpListAndHomeFolder) {
    root.write("/usr/vexa/etc/smb.conf",
               "[global]\n\tworkgroup=WG\n\tsecurity=user\n"
               "[homes]\n\tpath=/volume1/homes\n"
               "[docs]\n\tpath=/volume1/docs\n\tread list=nobody,alice,@staff\n\twrite list=Alice,bob\n"
               "[misc]\n\tpath=/volume1/misc\n\tinvalid users=ALICE\n");
    root.write("/usr/vexa/etc/ftpchroot.conf", "bob\nAlice\n");
    std::filesystem::create_directories(root.path("/volume1/homes/Alice"));

    ASSERT_EQ(set_one("alice", "Carol", -1, "$1$cd$hash"), 0);
    ASSERT_EQ(VEXAUserGet("carol", &user), 0);
    EXPECT_EQ(user->uid, 1030) << "a record without uid keeps the account's";
    EXPECT_STREQ(user->szHomeDir, "/var/services/homes/Carol");
    EXPECT_NE(VEXAUserGet("alice", &user), 0);

    PVEXASHARE share = nullptr;
    ASSERT_EQ(VEXAShareGet("docs", &share), 0);
    EXPECT_STREQ(share->szWriteList, "Carol,bob");
    EXPECT_STREQ(share->szReadList, "Carol,@staff");
    ASSERT_EQ(VEXAShareGet("misc", &share), 0);
    EXPECT_STREQ(share->szInvalidUsers, "Carol");

    PVEXAGROUP group = nullptr;
    ASSERT_EQ(VEXAGroupGet("staff", &group), 0);
    ASSERT_NE(group->ppszMember[0], nullptr);
    EXPECT_STREQ(group->ppszMember[0], "Carol");
    std::free(group);

    EXPECT_EQ(root.read("/usr/vexa/etc/ftpchroot.conf").find("Alice"), std::string::npos);
    EXPECT_NE(root.read("/usr/vexa/etc/ftpchroot.conf").find("Carol"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(root.path("/volume1/homes/Carol")));
    EXPECT_FALSE(std::filesystem::exists(root.path("/volume1/homes/Alice")));

    // A case-only change is a rename too.
    ASSERT_EQ(set_one("Carol", "CAROL", -1, "$1$cd$hash"), 0);
    ASSERT_EQ(VEXAShareGet("misc", &share), 0);
    EXPECT_STREQ(share->szInvalidUsers, "CAROL");
    std::free(share);
}

// Alice cannot become bob, who exists, and nosuch names no account; only the new account erin is
// stored, and that one success makes the call return 0.
TEST_F(UserOps, RenameAndNewAccountFailuresAreRefusedPerAccount) {
    PVEXAUSER a = make("bob", -1);
    PVEXAUSER b = make("erin", -1);
    PVEXAUSER c = make("zed", -1);
    const char* olds[] = {"Alice", nullptr, "nosuch"};
    const PVEXAUSER users[] = {a, b, c};
    EXPECT_EQ(VEXAUserSetList(olds, users, 3), 0) << "one account stored is success";
    EXPECT_EQ(VEXAUserGet("erin", &user), 0);
    EXPECT_EQ(VEXAUserGet("alice", &user), 0) << "rename onto an existing account is refused";
    EXPECT_NE(VEXAUserGet("zed", &user), 0);
    // erin and ERIN are one account, so only the first change is applied; b is passed twice and
    // freed once below.
    const char* dup_olds[] = {"erin", "ERIN"};
    const PVEXAUSER dup_users[] = {b, b};
    EXPECT_EQ(VEXAUserSetList(dup_olds, dup_users, 2), 0) << "the second change of one account is refused";
    std::free(a);
    std::free(b);
    std::free(c);
}

}  // namespace
