// The rsync daemon's files: its configuration without chroot, and secrets
// stored in base64 without a secret ever reaching the log.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "preflash_fixture.hpp"
#include "preflash_steps.hpp"

namespace {

namespace fs = std::filesystem;
using vexa::test::kOldSecrets;
using vexa::test::kRsyncdConf;
using vexa::test::kSecrets;
using vexa::test::kSecretsTemp;
using vexa::test::PreFlashTest;
using vexa::test::TempRoot;

TEST_F(PreFlashTest, RsyncdConfGetsUseChrootNoOnce) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"uid = root\nlock file = /var/run/rsyncd.lock\n[NetBackup]\n",
         "uid = root\nlock file = /var/run/rsyncd.lock\nuse chroot = no\n[NetBackup]\n"},
        {"use chroot = no\nlock file = /var/run/rsyncd.lock\n", "use chroot = no\nlock file = /var/run/rsyncd.lock\n"},
        {"uid = root\n[NetBackup]\n", "uid = root\n[NetBackup]\n"},  // nowhere to put it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        root->write(kRsyncdConf, c.before, 0600);
        root->write(kSecrets, kOldSecrets, 0644);
        EXPECT_TRUE(preflash::UpdateRsyncdConf()) << root->syslog();
        EXPECT_EQ(root->read(kRsyncdConf), c.after);
        EXPECT_EQ(mode_of(kRsyncdConf), 0644u);
        EXPECT_EQ(mode_of(kSecrets), 0640u);
        EXPECT_EQ(root->read(kSecrets), kOldSecrets);
    }
}

TEST_F(PreFlashTest, SecretsAreStoredInBase64AndNeverLogged) {
    root->write(kSecrets,
                "root:tbweHASHHASH1|Sesame1\n"        // plain: encoded with its zero byte
                "rsync:tbweHASHHASH2|YWJjZA==\n"      // base64 already: kept
                "  alice:tbweHASHHASH3|abcd  \t\n"    // base64 by chance: kept, trimmed
                "bob:tbweHASHHASH4|open sesame\n"
                "carol:tbweHASHHASH5|\n"              // empty: kept
                "dave:tbweHASHHASH6|a|b\n"            // split at the first bar
                "# no bar: dropped\n"
                "\n"
                "erin:tbweHASHHASH7|Pa55\tword\n"     // a control byte: refused
                "frank:tbwe\x01HASH8|Pa55word\n"
                "grace:tbweHASHHASH9|Pa55wrd",        // last line without its line feed
                0644);
    ASSERT_TRUE(preflash::CheckAndUpdateRsyncdSecrets()) << root->syslog();
    EXPECT_EQ(root->read(kSecrets),
              "root:tbweHASHHASH1|U2VzYW1lMQA=\n"
              "rsync:tbweHASHHASH2|YWJjZA==\n"
              "alice:tbweHASHHASH3|abcd\n"
              "bob:tbweHASHHASH4|b3BlbiBzZXNhbWUA\n"
              "carol:tbweHASHHASH5|\n"
              "dave:tbweHASHHASH6|YXxi\n"
              "grace:tbweHASHHASH9|UGE1NXdyZAA=\n");
    struct stat info {};
    ASSERT_EQ(stat(root->path(kSecrets).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 25u);
    EXPECT_FALSE(root->exists(kSecretsTemp));

    const std::string log = root->syslog();
    EXPECT_NE(log.find("7 updater (CheckAndUpdateRsyncdSecrets):"), std::string::npos) << log;
    EXPECT_NE(log.find("szPtr=****, len=7"), std::string::npos) << log;
    EXPECT_NE(log.find("szEncodePass=****, len=12"), std::string::npos) << log;
    EXPECT_NE(log.find("szDecodePass=****, len=4"), std::string::npos) << log;
    EXPECT_NE(log.find("control byte in the line of [erin]! line dropped"), std::string::npos) << log;
    EXPECT_NE(log.find("control byte in the line of [frank]! line dropped"), std::string::npos) << log;
    for (const char* secret : {"Sesame1", "U2VzYW1l", "YWJjZA", "abcd", "open sesame", "b3Blbi", "Pa55", "UGE1",
                               "YXxi", "a|b", "HASH"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
    }
}

// Sets a limit on the size of files this process writes, so that writing the
// new secrets fails part way; writes beyond it fail instead of killing us.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

// Whatever goes wrong before the rename, the old secrets stay as they were and
// no copy of them is left beside.
TEST_F(PreFlashTest, SecretsStayWhenTheNewFileCannotBeWritten) {
    // Long enough that its encoded form goes past the size limit below.
    const std::string secrets = "root:tbweHASHHASH1|" + std::string(1500, 'x') + "!\n";
    struct Case {
        const char* what;
        std::function<void(const TempRoot&)> arrange;
        bool limited;
        const char* message;
        bool temp_left;  // something the step may not remove is there
    };
    const Case cases[] = {
        {"stale temporary directory",
         [](const TempRoot& r) { fs::create_directories(r.path(kSecretsTemp) + "/inside"); }, false,
         "fail to open [/etc/rsyncd.secrets.rewrite]! errno=39/Directory not empty", true},
        {"write beyond the size limit", [](const TempRoot&) {}, true,
         "write [/etc/rsyncd.secrets.rewrite] failed! errno=27/File too large", false},
        {"no secrets file", [](const TempRoot& r) { fs::remove(r.path(kSecrets)); }, false,
         "fail to open [/etc/rsyncd.secrets]! errno=2/No such file or directory", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_root();
        root->write(kSecrets, secrets, 0640);
        c.arrange(*root);
        const bool existed = root->exists(kSecrets);
        bool converted = true;
        if (c.limited) {
            const FileSizeLimit limit(1024);
            converted = preflash::CheckAndUpdateRsyncdSecrets();
        } else {
            converted = preflash::CheckAndUpdateRsyncdSecrets();
        }
        EXPECT_FALSE(converted);
        if (existed) {
            EXPECT_EQ(root->read(kSecrets), secrets);
        }
        EXPECT_EQ(root->exists(kSecretsTemp), c.temp_left);
        EXPECT_NE(root->syslog().find(c.message), std::string::npos) << root->syslog();
        EXPECT_EQ(root->syslog().find("xxxx"), std::string::npos);
    }
}

// What an interrupted run, or anyone else, left under the temporary name is
// replaced, never written through.
TEST_F(PreFlashTest, StaleTemporaryFileIsReplacedNotFollowed) {
    root->write("/etc/victim", "untouched\n", 0644);
    fs::create_symlink(root->path("/etc/victim"), root->path(kSecretsTemp));
    ASSERT_TRUE(preflash::CheckAndUpdateRsyncdSecrets()) << root->syslog();
    EXPECT_EQ(root->read("/etc/victim"), "untouched\n");
    EXPECT_EQ(root->read(kSecrets), "root:tbweHASHHASH1|U2VzYW1lMQA=\n");
    EXPECT_FALSE(fs::is_symlink(root->path(kSecrets)));
    EXPECT_FALSE(root->exists(kSecretsTemp));
}

}  // namespace
