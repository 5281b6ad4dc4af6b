/*
 * Tests creating, changing, renaming and deleting single accounts in an opened store set, the
 * checks on names and fields, and the record block that VEXAUserAlloc fills and VEXAUserDBPack
 * turns into a passwd line. UserRecord opens the live set before each test and reads raw store
 * values by key. The UserName and UserRecordBlock tests use no store.
 */
#include <gtest/gtest.h>

#include <string>

#include "user_fixture.hpp"

namespace {

using vexa::test::UserRoot;

class UserRecord : public UserRoot {
protected:
    void SetUp() override {
        UserRoot::SetUp();
        ASSERT_EQ(open_live(), 1);
    }
    // Returns a raw store value as text, or <missing> when the key is absent. The key length
    // counts the terminator.
    std::string stored(PVEXABDB store, const std::string& key) {
        void* value = nullptr;
        int size = 0;
        std::string text = "<missing>";
        if (VEXABDbGet(store, key.c_str(), static_cast<int>(key.size()) + 1, &value, &size) == 0)
            text = static_cast<const char*>(value);
        std::free(value);
        return text;
    }
};

// The description a:b;c is stored escaped as a;,b;;c so that it cannot split the passwd fields,
// and reading the account back undoes the escape. A new account gets a homes directory, /bin/csh
// and the default shadow ages. A second account named carol, differing only in case, is refused
// with ERR_USER_EXISTS.
TEST_F(UserRecord, NewAccountGetsDefaultsAndRoundTripsItsDescription) {
    ASSERT_EQ(set(nullptr, "Carol", "secret", 1031, "a:b;c"), 0);
    EXPECT_EQ(stored(db->pPWDName, "CAROL"), "Carol:x:1031:100:a;,b;;c:/var/services/homes/Carol:/bin/csh");
    const std::string shadow = stored(db->pPWDShadow, "CAROL");
    EXPECT_NE(shadow.find(":0:99999:7:::"), std::string::npos) << shadow;
    EXPECT_EQ(shadow.rfind("Carol:$1$", 0), 0u) << shadow;
    ASSERT_EQ(VEXAUserDBGet(db, "CAROL", &user), 0);
    EXPECT_STREQ(user->szDescription, "a:b;c");
    EXPECT_EQ(user->type, USER_TYPE_LOCAL);
    char name[16];
    EXPECT_EQ(VEXAUserDBCheckExists(db, "CAROL", 5, name, sizeof name), 1);
    EXPECT_STREQ(name, "Carol");
    EXPECT_EQ(set(nullptr, "carol", "x", 1032), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_USER_EXISTS);
}

// Setting the stored hash as the password leaves the hash and the first 80 characters of the smb
// value unchanged. Setting new text hashes it again, keeping the first six characters, and changes
// the smb value.
TEST_F(UserRecord, StoredHashKeepsHashesOtherTextRehashesWithTheOldSalt) {
    ASSERT_EQ(set(nullptr, "carol", "first", 1031), 0);
    ASSERT_EQ(VEXAUserDBGet(db, "CAROL", &user), 0);
    const std::string hash = user->szPasswd;
    const std::string smb = stored(db->pPWDSMB, "CAROL");
    ASSERT_EQ(set("CAROL", "carol", hash.c_str(), 1031), 0);
    ASSERT_EQ(VEXAUserDBGet(db, "CAROL", &user), 0);
    EXPECT_EQ(user->szPasswd, hash);
    EXPECT_EQ(stored(db->pPWDSMB, "CAROL").substr(0, 80), smb.substr(0, 80));
    ASSERT_EQ(set("CAROL", "carol", "second", 1031), 0);
    ASSERT_EQ(VEXAUserDBGet(db, "CAROL", &user), 0);
    EXPECT_NE(user->szPasswd, hash);
    EXPECT_EQ(std::string(user->szPasswd).substr(0, 6), hash.substr(0, 6)) << "same salt";
    EXPECT_NE(stored(db->pPWDSMB, "CAROL").substr(0, 80), smb.substr(0, 80));
}

// admin cannot be renamed, but it can be set under its own name with a new description and keeps
// admin privilege. guest cannot be deleted.
TEST_F(UserRecord, BuiltInAccountsKeepTheirNames) {
    EXPECT_EQ(set("ADMIN", "root2", "pw", 1024), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_SYSTEM_USER);
    EXPECT_EQ(set("ADMIN", "admin", "pw", 1024, "changed"), 0);
    ASSERT_EQ(VEXAUserDBGet(db, "ADMIN", &user), 0);
    EXPECT_EQ(user->privilege, USER_PRIVILEGE_ADMIN);
    EXPECT_STREQ(user->szDescription, "changed");
    EXPECT_EQ(VEXAUserDBDelete(db, "GUEST"), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_SYSTEM_USER);
}

// Renaming bob onto Alice is refused. Renaming him to robert moves the record to the new key, and
// BOB is then not found.
TEST_F(UserRecord, RenameOntoAnotherAccountIsRefused) {
    EXPECT_EQ(set("BOB", "Alice", "pw", 1027), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_USER_EXISTS);
    ASSERT_EQ(VEXAUserDBGet(db, "BOB", &user), 0);
    ASSERT_EQ(set("BOB", "robert", "pw", 1027), 0);
    EXPECT_EQ(VEXAUserDBGet(db, "BOB", &user), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_USER_NOT_FOUND);
    ASSERT_EQ(VEXAUserDBGet(db, "ROBERT", &user), 0);
}

// twin shares UID 1027 with bob, so deleting bob must leave twin's line in the dump.
TEST_F(UserRecord, DeletingOneOfTwoAccountsOnAUidKeepsTheOther) {
    ASSERT_EQ(set(nullptr, "twin", "pw", 1027), 0);
    ASSERT_EQ(VEXAUserDBDelete(db, "BOB"), 0);
    ASSERT_EQ(VEXAUserDBDump(db), 0);
    const std::string passwd = root.read("/etc/passwd");
    EXPECT_NE(passwd.find("twin:x:1027:"), std::string::npos) << passwd;
    EXPECT_EQ(passwd.find("bob:"), std::string::npos) << passwd;
}

// Each field would break a passwd line. The set fails with ERR_BAD_USER_RECORD and writes no
// MALLORY key.
TEST_F(UserRecord, FieldsThatWouldBreakALineAreRefused) {
    const struct {
        const char* what;
        const char* description;
        const char* home;
        const char* shell;
    } cases[] = {
        {"line feed in description", "a\nroot::0:0:::", nullptr, nullptr},
        {"colon in home", "", "/h:/x", nullptr},
        {"colon in shell", "", nullptr, "/bin/sh:x"},
        {"tab in shell", "", nullptr, "/bin/\tsh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(set(nullptr, "mallory", "pw", 1040, c.description, c.home, c.shell), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_USER_RECORD);
        EXPECT_EQ(stored(db->pPWDName, "MALLORY"), "<missing>");
    }
}

TEST_F(UserRecord, DomainAccountsAreReadOnly) {
    join_domain("CORP\\carol:x\n");
    ASSERT_EQ(VEXAUserDBRebuild(), 0);
    ASSERT_EQ(VEXAUserDBOpenFile(&db, SZ_USER_DB_PREFIX), 0);
    ASSERT_EQ(VEXAUserDBGet(db, "CORP\\CAROL", &user), 0);
    EXPECT_STREQ(user->szName, "CORP\\carol");
    EXPECT_EQ(user->uid, -1);
    EXPECT_EQ(user->expire, -1);
    EXPECT_EQ(user->privilege, USER_PRIVILEGE_DOMAIN);
    EXPECT_EQ(user->type, USER_TYPE_DOMAIN);
    EXPECT_EQ(VEXAUserDBDelete(db, "CORP\\CAROL"), -1);
    EXPECT_EQ(set(nullptr, "CORP\\dave", "pw", 2000), -1);
}

// Up to 64 bytes is valid and 65 is not, and the UTF-8 name passes. A leading dash, a leading or
// trailing space, a colon, a comma, a backslash and the empty name are refused.
TEST(UserName, Check) {
    const struct {
        std::string name;
        int valid;
    } cases[] = {
        {"alice", 1}, {"a.b-c_d e", 1}, {"\xc3\xa9lise", 1}, {std::string(64, 'a'), 1},
        {std::string(65, 'a'), 0}, {"-alice", 0}, {" alice", 0}, {"alice ", 0}, {"a:b", 0},
        {"a,b", 0}, {"a\\b", 0}, {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VEXAUserNameIsValid(c.name.c_str()), c.valid);
    }
}

// VEXAUserAlloc fills a null password and mail as empty strings. It refuses a name that points
// into the block being refilled, with ERR_BAD_PARAMETERS, and it refuses an empty name. It can
// refill the same pointer with a longer name. VEXAUserDBPack returns 33, the 32 characters of the
// line plus its terminator.
TEST(UserRecordBlock, AllocReusesAndRefusesItsOwnStringsPackGivesThePasswdLine) {
    PVEXAUSER user = nullptr;
    ASSERT_EQ(VEXAUserAlloc(&user, "alice", nullptr, 1030, 100, "desc", "/h", "/bin/sh", 0, nullptr, 5), 0);
    EXPECT_STREQ(user->szPasswd, "");
    EXPECT_STREQ(user->szMail, "");
    EXPECT_EQ(VEXAUserAlloc(&user, user->szName, "x", 1, 1, nullptr, nullptr, nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    char* line = nullptr;
    int size = 0;
    EXPECT_EQ(VEXAUserDBPack(user, &line, &size), 33);
    EXPECT_STREQ(line, "alice:x:1030:100:desc:/h:/bin/sh");
    ASSERT_EQ(VEXAUserAlloc(&user, "a-much-longer-name", "pw", 2, 3, nullptr, nullptr, nullptr, 0, "m@x", 0), 0);
    EXPECT_STREQ(user->szName, "a-much-longer-name");
    EXPECT_STREQ(user->szMail, "m@x");
    EXPECT_EQ(VEXAUserAlloc(&user, "", "pw", 2, 3, nullptr, nullptr, nullptr, 0, nullptr, 0), -1);
    std::free(line);
    std::free(user);
}

}  // namespace
