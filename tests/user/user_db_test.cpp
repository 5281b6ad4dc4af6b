/*
 * Exercises the user store set that VEXAUserDBOpenFile builds under /tmp from the text account
 * files, on the simulated appliance of the UserRoot fixture. The tests cover the first build and
 * its file modes, how the current UID comes from vexauser.conf, rebuilds after a text file
 * changes, damaged or linked stores, a missing sync time, and a rebuild made by another process.
 * They also cover the dump back to the text files and the domain settings read from smb.conf.
 * open_live returns 1 when it built the stores and 0 when it found them, and
 * VEXAUserDBCheckAndRebuild returns 1 when it rebuilt or reopened and 0 when nothing had changed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "user_fixture.hpp"

namespace {

using vexa::test::UserRoot;

// Returns the inode number of a path, so a store written as a new file can be told from one left
// in place. When stat fails, the zeroed buffer makes it return 0.
ino_t inode(const std::string& file) {
    struct stat status {};
    stat(file.c_str(), &status);
    return status.st_ino;
}

class UserDB : public UserRoot {};

TEST_F(UserDB, FirstOpenCreatesAndBuildsAllStoresHashStoresPrivate) {
    ASSERT_EQ(open_live(), 1);
    for (const char* suffix : {SZ_USER_DB_NAME, SZ_USER_DB_MISC, SZ_USER_DB_SHADOW, SZ_USER_DB_SMB, SZ_USER_DB_UID})
        EXPECT_TRUE(root.exists(std::string("/tmp/.db.user") + suffix)) << suffix;
    // The shadow and smb stores must be owner-only, while the other three are not checked for
    // mode.
    EXPECT_EQ(mode("/tmp/.db.user.shadow.0839"), 0600u);
    EXPECT_EQ(mode("/tmp/.db.user.smb.0839"), 0600u);
    char name[64] = "";
    // ALICE is looked up with a length of 6, and the stored spelling Alice comes back in name, so
    // the lookup ignores case but the reply does not.
    EXPECT_EQ(VEXAUserDBCheckExists(db, "ALICE", 6, name, sizeof name), 1);
    EXPECT_STREQ(name, "Alice");
    EXPECT_EQ(VEXAUserDBOpenFile(&db, SZ_USER_DB_PREFIX), 0) << "a second open finds the stores";
    // A check right after the build must find nothing to do, so the build itself has to leave the
    // set in step with the text files.
    EXPECT_EQ(VEXAUserDBCheckAndRebuild(&db), 0);
    // No private build directory is left beside the stores.
    for (const auto& entry : std::filesystem::directory_iterator(root.path("/tmp")))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// Each case writes a fresh vexauser.conf and then clears /tmp. 1029 and 3072 are taken as written.
// 5000, 1023, a line without its closing $, a file with no index line, and values near the int32
// minimum all give 1030.
TEST_F(UserDB, CurrentUidFollowsTheIndexLineWithinRange) {
    const struct {
        const char* conf;
        int32_t expected;
    } cases[] = {
        {"#$_@UID__INDEX@_$1029$\n", 1029},
        {"#$_@UID__INDEX@_$3072$\n", 3072},
        {"#$_@UID__INDEX@_$5000$\n", 1030},
        {"#$_@UID__INDEX@_$1023$\n", 1030},
        {"#$_@UID__INDEX@_$1029\n", 1030},
        {"# no index\n", 1030},
        // Far out of range, as a hand or another program may write it.
        {"#$_@UID__INDEX@_$-2147483648$\n", 1030},
        {"#$_@UID__INDEX@_$-2147483647$\n", 1030},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conf);
        root.write("/etc/vexauser.conf", c.conf);
        // Removing the stores forces open_live to build again instead of reusing the set from the
        // previous case.
        std::filesystem::remove_all(root.path("/tmp"));
        std::filesystem::create_directories(root.path("/tmp"));
        ASSERT_EQ(open_live(), 1);
        EXPECT_EQ(current_uid(), c.expected);
    }
}

// The database is closed before the edit so that the next VEXAUserDBOpen works from the files. age
// gives shadow a modification time far in the past, and the open must still rebuild and pick up
// carol's password from the new line.
TEST_F(UserDB, ChangedTextFileMakesTheNextOpenRebuild) {
    ASSERT_EQ(open_live(), 1);
    VEXAUserDBClose(db);
    db = nullptr;
    root.write("/etc/shadow", std::string(vexa::test::kShadow) + "carol:$1$gh$x:1:0:99999:7:::\n", 0600);
    root.write("/etc/passwd", std::string(vexa::test::kPasswd) + "carol:x:1040:100::/h:/bin/sh\n");
    age("/etc/shadow");
    // The inode is read before the open, so a different inode afterwards shows the stores were
    // written as new files rather than edited in place.
    const ino_t before = inode(root.path("/tmp/.db.user.name.0839"));
    db = VEXAUserDBOpen();
    ASSERT_NE(db, nullptr);
    EXPECT_NE(inode(root.path("/tmp/.db.user.name.0839")), before) << "a rebuilt set is a new set of files";
    ASSERT_EQ(VEXAUserDBGet(db, "CAROL", &user), 0);
    EXPECT_STREQ(user->szPasswd, "$1$gh$x");
    EXPECT_EQ(VEXAUserDBCheckAndRebuild(&db), 0);
}

// The smb store is damaged in two ways: cut to 4096 bytes, which is logged with its size, or
// removed. Either way the check must rebuild, ALICE must then be found, and a second check must
// find nothing more to do.
TEST_F(UserDB, DamagedStoresAreRebuilt) {
    const struct {
        const char* what;
        void (*damage)(const std::string& store);
        const char* log;
    } cases[] = {
        {"cut short", [](const std::string& store) { ASSERT_EQ(truncate(store.c_str(), 4096), 0); },
         "st_size(/tmp/.db.user.smb.0839)=4096, so rebuild db."},
        {"missing", [](const std::string& store) { std::filesystem::remove(store); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // ASSERT_GE because the second case opens over the set the first case rebuilt, so 0 is as
        // good as 1.
        ASSERT_GE(open_live(), 0);
        c.damage(root.path("/tmp/.db.user.smb.0839"));
        EXPECT_EQ(VEXAUserDBCheckAndRebuild(&db), 1);
        if (c.log) {
            EXPECT_NE(root.syslog().find(c.log), std::string::npos) << root.syslog();
        }
        ASSERT_EQ(VEXAUserDBGet(db, "ALICE", &user), 0);
        EXPECT_EQ(VEXAUserDBCheckAndRebuild(&db), 0);
    }
}

// A symbolic link placed at the shadow store's path must be a regular file after the build, and
// the link's target must keep its content.
TEST_F(UserDB, StoreThatIsALinkIsReplacedNotWrittenThrough) {
    root.write("/victim", "untouched");
    std::filesystem::create_symlink(root.path("/victim"), root.path("/tmp/.db.user.shadow.0839"));
    ASSERT_EQ(open_live(), 1);
    EXPECT_FALSE(std::filesystem::is_symlink(root.path("/tmp/.db.user.shadow.0839")));
    EXPECT_EQ(root.read("/victim"), "untouched");
    ASSERT_EQ(VEXAUserDBGet(db, "BOB", &user), 0);
}

// Without the sync time key in the passwd store the set counts as stale. A dump fails with
// ERR_DB_INVALID and leaves /etc/passwd as it was, until a check rebuilds and the dump succeeds.
TEST_F(UserDB, MissingSyncTimeIsStaleAndNeverDumped) {
    ASSERT_EQ(open_live(), 1);
    ASSERT_EQ(VEXABDbDelete(db->pPWDVexaser, SZK_BDB_SYNC_TIME, CB_BDB_SYNC_TIME), 0);
    EXPECT_EQ(VEXAUserDBDump(db), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_DB_INVALID);
    EXPECT_EQ(root.read("/etc/passwd"), vexa::test::kPasswd);
    EXPECT_EQ(VEXAUserDBCheckAndRebuild(&db), 1);
    EXPECT_EQ(VEXAUserDBDump(db), 0);
}

// A UID field of abc makes the build fail with ERR_BAD_FORMAT and leave /tmp empty. A line that
// ends after the password field is only skipped.
TEST_F(UserDB, FailedBuildLeavesNoStores) {
    root.write("/etc/passwd", "root:x:0:0::/:/bin/sh\nbad:x:abc:100::/:/bin/sh\n");
    EXPECT_EQ(open_live(), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_FORMAT);
    EXPECT_TRUE(std::filesystem::is_empty(root.path("/tmp")));
    root.write("/etc/passwd", "root:x:0:0::/:/bin/sh\nshort:x\n");
    EXPECT_EQ(open_live(), 1) << "a line that ends after the password field is skipped";
}

// The child ages /etc/passwd and opens the set, which rebuilds it and marks the files this process
// still holds. This process's check must then reopen the child's set, keeping its inode, instead
// of building again, and must clear the mark.
TEST_F(UserDB, AnotherProcessRebuildMakesThisOneReopen) {
    ASSERT_EQ(open_live(), 1);
    const pid_t child = fork();
    if (child == 0) {
        age("/etc/passwd");
        PUSER_DB other = VEXAUserDBOpen();
        // _exit keeps the child from running the test framework's teardown, and its status reports
        // whether both the open and the close succeeded.
        _exit(other != nullptr && VEXAUserDBClose(other) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(VEXABDbDeprecatedGet(db->pPWDName), 1) << "the replaced files are marked";
    const ino_t rebuilt = inode(root.path("/tmp/.db.user.name.0839"));
    EXPECT_EQ(VEXAUserDBCheckAndRebuild(&db), 1);
    EXPECT_EQ(inode(root.path("/tmp/.db.user.name.0839")), rebuilt) << "reopened, not rebuilt again";
    EXPECT_EQ(VEXABDbDeprecatedGet(db->pPWDName), 0);
    EXPECT_EQ(VEXAUserDBCheckAndRebuild(&db), 0);
}

// dave gets UID 1026, which falls between guest and bob. The dump writes passwd in UID order, so
// Alice at 1030 comes last although kPasswd lists her before bob. The domain account CORP\carol
// reaches no text file and no .rewrite file is left behind. The check afterwards must not count
// the dump's own writes as an outside change.
TEST_F(UserDB, DumpWritesLocalAccountsInUidOrderWithExactFormats) {
    join_domain("CORP\\carol:whatever\n");
    ASSERT_EQ(open_live(), 1);
    ASSERT_EQ(set(nullptr, "dave", "pw", 1026), 0);
    ASSERT_EQ(VEXAUserDBDump(db), 0);

    EXPECT_EQ(root.read("/etc/passwd"),
              "root:x:0:0:root:/root:/bin/sh\n"
              "admin:x:1024:100:System default admin:/var/services/homes/admin:/bin/sh\n"
              "guest:x:1025:100:Guest:/nonexist:/bin/false\n"
              "dave:x:1026:100::/var/services/homes/dave:/bin/csh\n"
              "bob:x:1027:100::/var/services/homes/bob:/bin/sh\n"
              "Alice:x:1030:100:Alice:/var/services/homes/Alice:/bin/sh\n");
    const std::string conf = root.read("/etc/vexauser.conf");
    EXPECT_EQ(conf.substr(0, conf.find("Alice")),
              "#$_@UID__INDEX@_$1030$\n# record user misc, format \"user_name:user_privilege:user_mail\"\n"
              "dave:0:\n");
    const std::string smb = root.read("/usr/vexa/etc/private/smbpasswd");
    EXPECT_TRUE(::testing::internal::RE::PartialMatch(
        smb, ::testing::internal::RE("dave:1026:[0-9A-F]{32}:[0-9A-F]{32}:\\[U {10}\\]:LCT-[0-9A-F]{8}:\n")))
        << smb;
    EXPECT_NE(smb.find("Alice:1030:E52CAC67419A9A224A3B108F3FA6CB6D:"), std::string::npos);
    for (const char* file : {"/etc/passwd", "/etc/shadow", "/etc/vexauser.conf", "/usr/vexa/etc/private/smbpasswd"}) {
        EXPECT_EQ(root.read(file).find("CORP"), std::string::npos) << file;
        EXPECT_FALSE(root.exists(std::string(file) + ".rewrite")) << file;
    }
    EXPECT_EQ(mode("/etc/shadow"), 0600u);
    EXPECT_EQ(mode("/etc/passwd"), 0644u);
    EXPECT_EQ(VEXAUserDBCheckAndRebuild(&db), 0) << "the database's own writes are no change behind its back";
}

// VEXAWinsQuery1 reads smb.conf. ads reports the realm and domain reports the workgroup, both with
// member 1. user reports the workgroup with member 0. With no security line it returns -1, and
// name and member are then not checked.
TEST_F(UserDB, DomainSettings) {
    const struct {
        const char* conf;
        int rc;
        const char* name;
        int member;
    } cases[] = {
        {"[global]\n\tsecurity=ads\n\trealm=CORP.EXAMPLE\n\tworkgroup=CORP\n", 0, "CORP.EXAMPLE", 1},
        {"[global]\n\tsecurity=domain\n\tworkgroup=CORP\n", 0, "CORP", 1},
        {"[global]\n\tsecurity=user\n\tworkgroup=HOME\n", 0, "HOME", 0},
        {"[global]\n\tworkgroup=HOME\n", -1, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conf);
        root.write("/usr/vexa/etc/smb.conf", c.conf);
        char name[32] = "junk";
        int member = -1;
        int running = -1;
        ASSERT_EQ(VEXAWinsQuery1(name, sizeof name, &member, &running), c.rc);
        if (c.rc != 0) continue;
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(member, c.member);
        EXPECT_EQ(running, 1);
    }
}

}  // namespace
