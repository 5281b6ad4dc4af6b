/*
 * Checks the configuration update stage: which steps run for each old build number, which failures
 * make it return -1 and which are only logged, and what each step leaves in passwd, group, shadow,
 * crontab and the vexainfo settings. SetUp rebuilds a fixed old-firmware root, and table-driven
 * tests call it again for every row because all rows share one root. Further cases cover keeping
 * file owners and modes across rewrites, waiting for the password lock, adding mail accounts,
 * language keys, and an early board whose configuration is copied onto the volume.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "migration_fixture.hpp"
#include "migration.hpp"
#include "vexa/lock.h"

namespace {

namespace fs = std::filesystem;
using vexa::test::MigrationTest;

// The rewrite expected in UserHomesMoveToTheHomesShare drops DOM\bob, moves alice's home and
// admin's old home to /var/services/homes/<name>, and leaves guest and daemon as they are.
constexpr const char* kPasswd =
    "root:x:0:0:root:/root:/bin/sh\n"
    "admin:x:1024:100:System default user:/var/services/homes/old/admin:/bin/sh\n"
    "guest:x:1025:100:Guest:/nonexist:/sbin/nologin\n"
    "alice:x:1030:100:Alice:/home/alice:/bin/sh\n"
    "DOM\\bob:x:1100:100::/home/bob:/bin/sh\n"
    "daemon:x:2:2::/:/sbin/nologin\n";

// alice is the only entry here, and she is the only account /etc/vexauser.conf lists after the
// attribute step.
constexpr const char* kSmbPasswd =
    "alice:1030:E52CAC67419A9A224A3B108F3FA6CB6D:8846F7EAEE8FB117AD06BDD830B7586C:[U          ]:LCT-00000000:\n";

// Both vacuumdb jobs, one with a full path and one without, and the rm of /var/log html files must
// be gone after every update. Only the comment and the backup job stay, as kCrontabAfter shows.
constexpr const char* kCrontab =
    "# system jobs\n"
    "0 3 * * * root /usr/vexa/pgsql/bin/vacuumdb -a\n"
    "5 0 * * * root /bin/rm -f /var/log/*.html\n"
    "0 1 * * * root /usr/vexa/bin/vexanetbkp 1\n"
    "0 4 * * 0 root vacuumdb --full\n";

constexpr const char* kCrontabAfter =
    "# system jobs\n"
    "0 1 * * * root /usr/vexa/bin/vexanetbkp 1\n";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class UpdateConfig : public MigrationTest {
protected:
    // Rows of the table-driven tests call this again, so every write here restores its file; the
    // six files holding "old" are the targets of the removal steps.
    void SetUp() override {
        MigrationTest::SetUp();
        for (const char* file : {"/usr/vexa/etc/rc.atalk", "/usr/vexa/etc/papd.conf", "/etc/profile",
                                 "/usr/vexa/etc/rc.d/S78JumboFrame.sh", "/usr/vexa/etc/manutil.conf",
                                 "/usr/vexa/etc/php.ini"})
            root.write(file, "old\n");
        root.write("/etc/crontab", kCrontab);
        root.write("/etc/vexainfo.conf", "MTUValue=\"9000\"\nlanguage=\"jpn\"\nmaillang=\"enu\"\n");
        root.write("/etc/passwd", kPasswd);
        root.write("/etc/group", "root:x:0:\nusers:x:100:\n");
        root.write("/etc/group_desc", "");
        root.write("/etc/shadow", "root:*:10933:0:99999:7:::\nalice:$1$salt$hash:10933:0:99999:7:::\n", 0600);
        root.write("/usr/vexa/etc/private/smbpasswd", kSmbPasswd, 0600);
        root.write("/usr/vexa/etc/smb.conf", "[global]\n\tworkgroup=WORKGROUP\n\tsecurity=user\n");
        // Each case starts from old firmware: no attribute file, no stores.
        fs::remove(root.path("/etc/vexauser.conf"));
        // Any file whose path starts with a store's path is removed, so suffixed variants of a
        // store go too.
        for (const char* store : {"/tmp/.db.user", "/tmp/.db.group", "/tmp/.db.share"})
            for (const auto& entry : fs::directory_iterator(root.path("/tmp")))
                if (entry.path().string().starts_with(root.path(store))) fs::remove(entry.path());
        // A serial is present by default; LanguageKeysFollowTheSalesRegion removes it or writes
        // its own.
        root.write("/proc/sys/kernel/vexa_serial", "1130LWN012345\n");
    }
    std::string info() const { return root.read("/etc/vexainfo.conf"); }
};

// Which steps an old build number runs, seen through the files each leaves.
TEST_F(UpdateConfig, StepsFollowTheOldBuildNumber) {
    // Each flag says whether that step's effect is seen after a run from that build.
    struct Case {
        int build;
        bool atalk, papd, profile, jumbo;  // removed
        const char* mtu;                   // what vexainfo holds afterwards
        bool ftp, homes, attributes, mail, language;  // added, rewritten, written, added, reset
    };
    // Thresholds read off the rows: rc.atalk is removed through 107, papd.conf through 210, and
    // ftp is added through 229. The profile goes through 250 and JumboFrame through 251. 9000
    // becomes 8000 through 308, the key is renamed to eth0_mtu through 547, homes and attributes
    // change through 770, mail through 775, and language through 826.
    const Case cases[] = {
        {100, true, true, true, true, "eth0_mtu=\"8000\"", true, true, true, true, true},
        {107, true, true, true, true, "eth0_mtu=\"8000\"", true, true, true, true, true},
        {108, false, true, true, true, "eth0_mtu=\"8000\"", true, true, true, true, true},
        {210, false, true, true, true, "eth0_mtu=\"8000\"", true, true, true, true, true},
        {211, false, false, true, true, "eth0_mtu=\"8000\"", true, true, true, true, true},
        {229, false, false, true, true, "eth0_mtu=\"8000\"", true, true, true, true, true},
        {230, false, false, true, true, "eth0_mtu=\"8000\"", false, true, true, true, true},
        {250, false, false, true, true, "eth0_mtu=\"8000\"", false, true, true, true, true},
        {251, false, false, false, true, "eth0_mtu=\"8000\"", false, true, true, true, true},
        {252, false, false, false, false, "eth0_mtu=\"8000\"", false, true, true, true, true},
        {308, false, false, false, false, "eth0_mtu=\"8000\"", false, true, true, true, true},
        {309, false, false, false, false, "eth0_mtu=\"9000\"", false, true, true, true, true},
        {547, false, false, false, false, "eth0_mtu=\"9000\"", false, true, true, true, true},
        {548, false, false, false, false, "MTUValue=\"9000\"", false, true, true, true, true},
        {770, false, false, false, false, "MTUValue=\"9000\"", false, true, true, true, true},
        {771, false, false, false, false, "MTUValue=\"9000\"", false, false, false, true, true},
        {775, false, false, false, false, "MTUValue=\"9000\"", false, false, false, true, true},
        {776, false, false, false, false, "MTUValue=\"9000\"", false, false, false, false, true},
        {826, false, false, false, false, "MTUValue=\"9000\"", false, false, false, false, true},
        {827, false, false, false, false, "MTUValue=\"9000\"", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build);
        // SetUp resets the root for each row; the first row's call repeats the one that ran before
        // the test body.
        SetUp();
        old_build(c.build);
        EXPECT_EQ(UPDTUpdateConfig(ctx), 0) << root.syslog();

        EXPECT_EQ(!root.exists("/usr/vexa/etc/rc.atalk"), c.atalk);
        EXPECT_EQ(!root.exists("/usr/vexa/etc/papd.conf"), c.papd);
        EXPECT_EQ(!root.exists("/etc/profile"), c.profile);
        EXPECT_EQ(!root.exists("/usr/vexa/etc/rc.d/S78JumboFrame.sh"), c.jumbo);
        // Every update: the obsolete files and cron jobs go.
        EXPECT_FALSE(root.exists("/usr/vexa/etc/manutil.conf"));
        EXPECT_FALSE(root.exists("/usr/vexa/etc/php.ini"));
        EXPECT_EQ(root.read("/etc/crontab"), kCrontabAfter);

        EXPECT_TRUE(has(info(), c.mtu)) << info();
        // MTUValue remains only in rows where no rename ran, so its presence must match the key of
        // the expected string.
        EXPECT_EQ(has(info(), "MTUValue"), std::string(c.mtu).starts_with("MTUValue")) << info();
        EXPECT_EQ(has(root.read("/etc/passwd"), "alice:x:1030:100:Alice:/var/services/homes/alice:/bin/sh"),
                  c.homes);
        // The ftp group and the anonymous user are added together, so both checks use the same
        // flag.
        EXPECT_EQ(has(root.read("/etc/group"), "ftp:x:21:nobody,ftp,nobody"), c.ftp);
        EXPECT_EQ(has(root.read("/etc/passwd"), "anonymous:x:21:21:"), c.ftp);
        EXPECT_EQ(root.exists("/etc/vexauser.conf"), c.attributes);
        EXPECT_EQ(has(root.read("/etc/group"), "postfix:x:125:postfix"), c.mail);
        EXPECT_EQ(has(info(), "language=\"def\""), c.language) << info();
    }
}

TEST_F(UpdateConfig, OnlyHardStepsFailTheMigrationAndTheListGoesOn) {
    struct Case {
        const char* directory;  // a directory where the step removes a file
        int build;
        int result;
        const char* message;
    };
    // The first four are hard steps whose failure makes the stage return -1; a failed php.ini
    // removal is only logged, and the stage returns 0. In the JumboFrame row the message names the
    // rc.d folder rather than the script.
    const Case cases[] = {
        {"/usr/vexa/etc/manutil.conf", 300, -1,
         "(UPDTUpdateConfig) Failed to update [/usr/vexa/etc/manutil.conf], errno=(21)[Is a directory]"},
        {"/usr/vexa/etc/rc.atalk", 100, -1,
         "(UPDTUpdateConfig) Failed to update [/usr/vexa/etc/rc.atalk], errno=(21)[Is a directory]"},
        {"/etc/profile", 200, -1, "(UPDTUpdateConfig) Failed to remove /etc/profile, errno=(21)[Is a directory]"},
        {"/usr/vexa/etc/rc.d/S78JumboFrame.sh", 200, -1,
         "(UPDTUpdateConfig) Failed to remove /usr/vexa/etc/rc.d, errno=(21)[Is a directory]"},
        {"/usr/vexa/etc/php.ini", 300, 0,
         "(UPDTUpdateConfig) Failed to remove /usr/vexa/etc/php.ini, errno=(21)[Is a directory]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        SetUp();
        // A non-empty directory in place of the file makes the removal fail with errno 21, as each
        // expected message shows.
        fs::remove(root.path(c.directory));
        fs::create_directories(root.path(c.directory) + "/inside");
        old_build(c.build);
        EXPECT_EQ(UPDTUpdateConfig(ctx), c.result);
        EXPECT_TRUE(has(root.syslog(), std::string("3 updater:")));
        EXPECT_TRUE(has(root.syslog(), c.message)) << root.syslog();
        // The steps after it still ran.
        if (c.directory != std::string("/usr/vexa/etc/manutil.conf")) {
            EXPECT_FALSE(root.exists("/usr/vexa/etc/manutil.conf"));
        }
        EXPECT_EQ(root.read("/etc/crontab"), kCrontabAfter);
        EXPECT_TRUE(has(root.read("/etc/group"), "dovecot:x:143:dovecot"));
        // The directory is removed so the next row's SetUp can write the file again.
        fs::remove_all(root.path(c.directory));
    }
}

TEST_F(UpdateConfig, MissingFilesAreAlreadyRemovedAndASecondRunChangesNothing) {
    old_build(230);  // every step this build carries but the early removals
    ASSERT_EQ(UPDTUpdateConfig(ctx), 0);
    const std::string passwd = root.read("/etc/passwd");
    const std::string group = root.read("/etc/group");
    const std::string shadow = root.read("/etc/shadow");
    const std::string settings = info();
    // Removing the crontab before the second run shows that a missing file counts as already done
    // rather than as a failure.
    fs::remove(root.path("/etc/crontab"));

    ASSERT_EQ(UPDTUpdateConfig(ctx), 0);
    EXPECT_EQ(root.read("/etc/passwd"), passwd);
    EXPECT_EQ(root.read("/etc/group"), group);
    EXPECT_EQ(root.read("/etc/shadow"), shadow);
    EXPECT_EQ(info(), settings);
    EXPECT_FALSE(root.exists("/etc/crontab"));  // not created empty
    EXPECT_EQ(root.read("/etc/vexauser.conf"), "alice:3:\n");
    EXPECT_EQ(root.syslog(), "");  // nothing failed
}

TEST_F(UpdateConfig, CrontabKeepsItsOtherLinesOwnerAndMode) {
    const std::string crontab = root.path("/etc/crontab");
    // Owner 12:34 and mode 0600 are set first, so a rewrite that replaces the file must give the
    // new file the old owner and mode.
    ASSERT_EQ(chown(crontab.c_str(), 12, 34), 0);
    ASSERT_EQ(chmod(crontab.c_str(), 0600), 0);
    // Build 900 is above every threshold in StepsFollowTheOldBuildNumber, so only the steps of
    // every update apply.
    old_build(900);
    ASSERT_EQ(UPDTUpdateConfig(ctx), 0);
    EXPECT_EQ(root.read("/etc/crontab"), kCrontabAfter);
    struct stat info {};
    ASSERT_EQ(stat(crontab.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, 12u);
    EXPECT_EQ(info.st_gid, 34u);
}

TEST_F(UpdateConfig, UnreadableCrontabIsLoggedAndLeftAsItIs) {
    fs::remove(root.path("/etc/crontab"));
    // A directory at the crontab path cannot be read as a file. Each crontab removal logs its own
    // failure, the stage still returns 0, and the directory is left in place.
    fs::create_directories(root.path("/etc/crontab"));
    old_build(900);
    EXPECT_EQ(UPDTUpdateConfig(ctx), 0);
    EXPECT_TRUE(has(root.syslog(), "3 UPDTUpdateConfig(")) << root.syslog();
    EXPECT_TRUE(has(root.syslog(), ") Failed to remove vacuumdb from crontab.\n"));
    // In the logged pattern the asterisk is escaped with a backslash.
    EXPECT_TRUE(has(root.syslog(), ") Failed to remove \"rm -f /var/log/\\*.html\" from crontab.\n"));
    EXPECT_TRUE(fs::is_directory(root.path("/etc/crontab")));
}

TEST_F(UpdateConfig, JumboFrameSizesMoveToTheInterfaceKey) {
    struct Case {
        const char* settings;
        int build;
        const char* after;
    };
    // Rows: 9000 becomes 8000, every MTUValue line goes, and one eth0_mtu line is added at the
    // end; 4074 becomes 4000; 1500 is kept. At build 400 the value is not converted, and an
    // existing eth0_mtu is replaced rather than duplicated. Without MTUValue the file is
    // unchanged.
    const Case cases[] = {
        {"MTUValue=\"9000\"\nhostname=\"dock\"\nMTUValue=\"9000\"\n", 300, "hostname=\"dock\"\neth0_mtu=\"8000\"\n"},
        {"MTUValue=\"4074\"\n", 300, "eth0_mtu=\"4000\"\n"},
        {"MTUValue=\"1500\"\n", 300, "eth0_mtu=\"1500\"\n"},
        {"MTUValue=\"9000\"\neth0_mtu=\"1500\"\n", 400, "eth0_mtu=\"9000\"\n"},
        {"hostname=\"dock\"\n", 300, "hostname=\"dock\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        SetUp();
        root.write("/etc/vexainfo.conf", c.settings);
        old_build(c.build);
        ctx.migration.upTo826 = 0;  // leaves the language keys out of the picture
        EXPECT_EQ(UPDTUpdateConfig(ctx), 0);
        EXPECT_EQ(info(), c.after);
    }
}

TEST_F(UpdateConfig, UserHomesMoveToTheHomesShare) {
    const std::string passwd = root.path("/etc/passwd");
    // Group 42 and mode 0640 are set before the run and must survive the rewrite.
    ASSERT_EQ(chown(passwd.c_str(), 0, 42), 0);
    ASSERT_EQ(chmod(passwd.c_str(), 0640), 0);
    old_build(770);
    ASSERT_EQ(UPDTUpdateConfig(ctx), 0);
    // postfix is added before dovecot, as MailAccountsStopAtTheFirstFailedInsertion shows, and
    // each insertion goes to the top of the file, which is why dovecot comes first.
    EXPECT_EQ(root.read("/etc/passwd"),
              "dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin\n"  // added after the rewrite
              "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin\n"
              "root:x:0:0:root:/root:/bin/sh\n"
              "admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh\n"
              "guest:x:1025:100:Guest:/nonexist:/sbin/nologin\n"
              "alice:x:1030:100:Alice:/var/services/homes/alice:/bin/sh\n"
              "daemon:x:2:2::/:/sbin/nologin\n");
    struct stat info {};
    ASSERT_EQ(stat(passwd.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_gid, 42u);
    // No temporary file starting with "passwd." may be left in /etc after the rewrite.
    for (const auto& entry : fs::directory_iterator(root.path("/etc")))
        EXPECT_FALSE(entry.path().filename().string().starts_with("passwd.")) << entry.path();
}

// An entry the reader cannot take whole ends the walk early: the file is kept
// as it was rather than renamed short.
TEST_F(UpdateConfig, PasswdIsReplacedOnlyAfterACompleteWalk) {
    // carol's 5000-character comment field makes her entry too long for the reader, and dave
    // follows her, so a file renamed after the short walk would have lost dave.
    const std::string long_entry = "carol:x:1031:100:" + std::string(5000, 'c') + ":/home/carol:/bin/sh\n";
    root.write("/etc/passwd", std::string(kPasswd) + long_entry + "dave:x:1032:100::/home/dave:/bin/sh\n");
    const std::string before = root.read("/etc/passwd");
    old_build(770);
    EXPECT_EQ(UPDTUpdateConfig(ctx), 0);  // a logged-only step
    EXPECT_EQ(root.read("/etc/passwd"), before);
    EXPECT_TRUE(has(root.syslog(), "3 UPDTUpdateConfig(")) << root.syslog();
    EXPECT_TRUE(has(root.syslog(), ") Rewrite /etc/passwd user home failed.\n"));
    for (const auto& entry : fs::directory_iterator(root.path("/etc")))
        EXPECT_FALSE(entry.path().filename().string().starts_with("passwd.")) << entry.path();
}

// Another program that holds the password file's lock finishes its edit
// before the rewrite reads the file, so its entry is not lost.
TEST_F(UpdateConfig, PasswdRewriteWaitsForTheAccountLock) {
    // The pipe tells the parent that the child already holds the lock before the stage starts;
    // without it the stage could lock first, and the test would not show the wait.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // LOCK_NB makes the child give up at once if the lock is taken; its exit code 1 then fails
        // the status check.
        if (VLIBFileLock(LK_PW | LOCK_EX | LOCK_NB, 5) != 0) _exit(1);
        if (write(ready[1], "x", 1) != 1) _exit(1);
        // The child holds the lock for 0.3 s before appending carol, so a rewrite that did not
        // wait would read passwd without her.
        usleep(300000);
        FILE* passwd = std::fopen(root.path("/etc/passwd").c_str(), "a");
        std::fputs("carol:x:1031:100::/home/carol:/bin/sh\n", passwd);
        std::fclose(passwd);
        VLIBFileUnlock(LK_PW);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    old_build(770);
    EXPECT_EQ(UPDTUpdateConfig(ctx), 0);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    close(ready[0]);
    close(ready[1]);
    // carol's home was moved too, which shows the rewrite read the file after the child's append.
    EXPECT_TRUE(has(root.read("/etc/passwd"), "carol:x:1031:100::/var/services/homes/carol:/bin/sh\n"))
        << root.read("/etc/passwd");
}

TEST_F(UpdateConfig, MailAccountsAreAddedWhereMissing) {
    // postfix's group and dovecot's user already exist, so only the missing group, user and shadow
    // lines are added.
    root.write("/etc/group", "postfix:x:125:postfix\nusers:x:100:\n");
    root.write("/etc/passwd", "dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin\n");
    old_build(775);
    ASSERT_EQ(UPDTUpdateConfig(ctx), 0);
    // Missing lines go to the top: dovecot's group and an empty maildrop group land above the
    // existing lines, and postfix's shadow line lands above root's.
    EXPECT_EQ(root.read("/etc/group"),
              "dovecot:x:143:dovecot\nmaildrop:x:126:\npostfix:x:125:postfix\nusers:x:100:\n");
    EXPECT_EQ(root.read("/etc/passwd"),
              "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin\n"
              "dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin\n");
    EXPECT_EQ(root.read("/etc/shadow"),
              "postfix:*:10933:0:99999:7:::\nroot:*:10933:0:99999:7:::\nalice:$1$salt$hash:10933:0:99999:7:::\n");
}

TEST_F(UpdateConfig, MailAccountsStopAtTheFirstFailedInsertion) {
    fs::remove(root.path("/etc/shadow"));
    // A directory at /etc/shadow makes the shadow insertion fail. The step logs this and stops,
    // and the stage still returns 0.
    fs::create_directories(root.path("/etc/shadow"));
    old_build(775);
    EXPECT_EQ(UPDTUpdateConfig(ctx), 0);
    const std::string log = root.syslog();
    EXPECT_TRUE(has(log, "3 updater:")) << log;
    EXPECT_TRUE(has(log, " Failed to VLIBFileAddLine in to /etc/shadow.\n3 UPDTUpdateConfig(")) << log;
    EXPECT_TRUE(has(log, ") Create mail dock users failed.\n"));
    EXPECT_TRUE(has(root.read("/etc/passwd"), "postfix:x:125:125:"));
    EXPECT_FALSE(has(root.read("/etc/passwd"), "dovecot"));  // the step ended at postfix's shadow line
}

TEST_F(UpdateConfig, LanguageKeysFollowTheSalesRegion) {
    struct Case {
        const char* serial;  // null: none to read
        const char* settings;
        const char* after;
    };
    // Rows: the first resets language, keeps maillang jpn and adds codepage enu. The second also
    // catches JPN in upper case, resets maillang to enu and keeps codepage cht. With no serial,
    // language and codepage are both reset. The four-character serial leaves the file unchanged.
    const Case cases[] = {
        {"1130MWN012345\n", "language=\"chs\"\nmaillang=\"jpn\"\n",
         "language=\"def\"\nmaillang=\"jpn\"\ncodepage=\"enu\"\n"},
        {"1130LWN012345\n", "language=\"JPN\"\nmaillang=\"jpn\"\ncodepage=\"cht\"\n",
         "language=\"def\"\nmaillang=\"enu\"\ncodepage=\"cht\"\n"},
        {nullptr, "language=\"jpn\"\ncodepage=\"jpn\"\n", "language=\"def\"\ncodepage=\"enu\"\n"},
        {"113M\n", "language=\"chs\"\n", "language=\"chs\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        SetUp();
        fs::remove(root.path("/proc/sys/kernel/vexa_serial"));
        if (c.serial) root.write("/proc/sys/kernel/vexa_serial", c.serial);
        root.write("/etc/vexainfo.conf", c.settings);
        old_build(826);
        // Clearing these two flags keeps the MTU steps out of the picture.
        ctx.migration.upTo308 = ctx.migration.below548 = 0;
        EXPECT_EQ(UPDTUpdateConfig(ctx), 0);
        EXPECT_EQ(info(), c.after);
    }
}

class EarlyBoard : public MigrationTest {
protected:
    void SetUp() override {
        MigrationTest::SetUp();
        fs::create_directories(root.path("/bin"));
        // mkdir and cp under the root link to the real tools, so the stage's calls to the root's
        // /bin/cp make real copies.
        fs::create_symlink("/bin/mkdir", root.path("/bin/mkdir"));
        fs::create_symlink("/bin/cp", root.path("/bin/cp"));
        root.write("/etc/rc", "rc\n");
        root.write("/etc/fstab", "fstab\n");
        root.write("/writeable/configs/vexainfo.conf", "a=\"1\"\n", 0600);
        // .hidden must not reach the volume: the logged copy command in
        // AFailedCopyFailsTheMigration names only net, vexainfo.conf and messages.
        root.write("/writeable/configs/.hidden", "no\n");
        root.write("/writeable/configs/net/eth0", "dhcp\n");
        root.write("/writeable/logs/messages", "log\n");
        // earlyBoard is set directly rather than through old_build.
        ctx.migration.earlyBoard = 1;
    }
};

TEST_F(EarlyBoard, OldConfigurationIsKeptOnTheVolume) {
    // The volume reaches the commands as an argument no shell reads.
    std::snprintf(ctx.szVolume, sizeof ctx.szVolume, "%s", "/vol 2;touch x");
    EXPECT_EQ(UPDTUpdateConfig(ctx), 0) << root.syslog();
    const std::string saved = root.path("/vol 2;touch x/s@vedconfig");
    EXPECT_FALSE(root.exists("/etc/rc"));
    EXPECT_FALSE(root.exists("/etc/fstab"));
    EXPECT_EQ(vexa::test::TempRoot::slurp(saved + "/vexainfo.conf"), "a=\"1\"\n");
    EXPECT_EQ(vexa::test::TempRoot::slurp(saved + "/net/eth0"), "dhcp\n");
    EXPECT_EQ(vexa::test::TempRoot::slurp(saved + "/messages"), "log\n");
    EXPECT_FALSE(fs::exists(saved + "/.hidden"));
    // The copy runs with -p, so vexainfo.conf keeps its 0600 mode on the volume.
    EXPECT_EQ(fs::status(saved + "/vexainfo.conf").permissions(), fs::perms(0600));
    EXPECT_FALSE(fs::exists("x"));
}

TEST_F(EarlyBoard, AFailedCopyFailsTheMigration) {
    fs::remove(root.path("/bin/cp"));
    stand_in("/bin/cp", "exit 1\n");
    EXPECT_EQ(UPDTUpdateConfig(ctx), -1);
    const std::string saved = root.path("/volume1/s@vedconfig");
    EXPECT_TRUE(fs::is_directory(saved));
    // The logged command lists its sources in a fixed order: the net folder, vexainfo.conf, then
    // messages, followed by the target folder.
    EXPECT_TRUE(has(root.syslog(), "(UPDTUpdateConfig) Failed to execute szCmd=[" + root.path("/bin/cp") + " -pR " +
                                       root.path("/writeable/configs/net") + " " +
                                       root.path("/writeable/configs/vexainfo.conf") + " " +
                                       root.path("/writeable/logs/messages") + " " + saved + "], errno="))
        << root.syslog();
}

}  // namespace
