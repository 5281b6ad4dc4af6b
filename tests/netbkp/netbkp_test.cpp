/*
 * Tests the rsync backup server account calls against a temporary root holding rsyncd.conf,
 * rsyncd.secrets and a service script that logs each command it is given. VEXANetBkpCryptPass
 * hashes a password, VEXANetBackupGetServerPasswd reads an account's secret line, and
 * VEXANetBackupSetServerPasswd adds, renames, changes or deletes an account. Changes keep the
 * secrets file and the "auth users" line of rsyncd.conf in step and bracket the edit with "stop"
 * and "start". Arguments are checked before the daemon is stopped, and a failure after the stop
 * leaves it stopped.
 */
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_root.hpp"
#include "vexa/error.h"
#include "vexa/netbkp.h"

namespace {

using vexa::test::TempRoot;

constexpr const char* kConf = "/etc/rsyncd.conf";
constexpr const char* kSecrets = "/etc/rsyncd.secrets";

class NetBkpTest : public testing::Test {
protected:
    // The script finds the root by climbing four folders from its own location and appends its
    // arguments to commands.log there; mode 0755 lets it run.
    void SetUp() override {
        // The service script as a stand-in that records how it was called.
        root.write(SZF_RSYNCD_SCRIPT,
                   "#!/bin/sh\n"
                   "ROOT=$(cd \"$(dirname \"$0\")/../../../..\" && pwd)\n"
                   "echo \"$*\" >> \"$ROOT/sys/vexa/commands.log\"\n",
                   0755);
    }

    // Empty when the script was never run, so the absence of calls can be checked.
    std::string commands() const { return root.exists("/sys/vexa/commands.log") ? root.read("/sys/vexa/commands.log") : ""; }
    void forget_commands() const { std::filesystem::remove(root.path("/sys/vexa/commands.log")); }

    // From "auth users" to the end of its line, without the newline, or an empty string when the
    // line is absent.
    std::string auth_line() const {
        const std::string conf = root.read(kConf);
        const auto at = conf.find("auth users");
        return at == std::string::npos ? "" : conf.substr(at, conf.find('\n', at) - at);
    }

    TempRoot root;
};

// The hash is cut to fit the buffer along with its terminator: 5 bytes hold the first 4
// characters. A null password, a null buffer or a negative size is refused.
TEST(NetBkpCryptPass, HashesWithTheServerSalt) {
    char hash[64];
    ASSERT_EQ(VEXANetBkpCryptPass("secret", hash, sizeof hash), 0);
    EXPECT_STREQ(hash, "tbuUG6kXINUbo");

    char small[5];
    std::fill(std::begin(small), std::end(small), 'x');
    ASSERT_EQ(VEXANetBkpCryptPass("secret", small, sizeof small), 0);
    EXPECT_STREQ(small, "tbuU");

    EXPECT_EQ(VEXANetBkpCryptPass(nullptr, hash, sizeof hash), -1);
    EXPECT_EQ(VEXANetBkpCryptPass("secret", nullptr, 4), -1);
    EXPECT_EQ(VEXANetBkpCryptPass("secret", hash, -1), -1);
}

// A lookup matches the whole name before the first colon, so the "xroot" line never answers for
// root, and names are case-sensitive, so "ROOT" is not found. "admin" reads root's line, and the
// secret is everything after the first colon, as in "a:b".
TEST_F(NetBkpTest, GetServerPasswdReadsTheAccountsOwnLine) {
    root.write(kSecrets, "xroot:decoy\nroot:tbuUG6kXINUbo|c2VjcmV0\nrsync:a:b\n");
    struct Row {
        const char* name;
        const char* secret;  // null: not found
    };
    for (const Row& row : {Row{"root", "tbuUG6kXINUbo|c2VjcmV0"}, Row{"admin", "tbuUG6kXINUbo|c2VjcmV0"},
                           Row{"rsync", "a:b"}, Row{"nobody", nullptr}, Row{"ROOT", nullptr}}) {
        SCOPED_TRACE(row.name);
        char out[CB_NETBKP_SERVER_PASSWD] = {};
        if (row.secret) {
            ASSERT_EQ(VEXANetBackupGetServerPasswd(row.name, out, sizeof out), 0);
            EXPECT_STREQ(out, row.secret);
        } else {
            EXPECT_EQ(VEXANetBackupGetServerPasswd(row.name, out, sizeof out), -1);
            EXPECT_EQ(VLIBErrGet(), ERR_NOT_FOUND);
        }
    }
    // "a:b" plus its terminator fits 4 bytes exactly; root's longer secret fails with
    // ERR_BUFFER_TOO_SMALL instead of being cut.
    char small[4];
    EXPECT_EQ(VEXANetBackupGetServerPasswd("rsync", small, sizeof small), 0);
    EXPECT_EQ(VEXANetBackupGetServerPasswd("root", small, sizeof small), -1) << "a secret is never cut";
    EXPECT_EQ(VLIBErrGet(), ERR_BUFFER_TOO_SMALL);
}

// One account after another through its whole life; each row starts from the
// files the row before left.
TEST_F(NetBkpTest, AccountChangesKeepOneSecretLineAndTheAuthUsersLine) {
    root.write(kConf, "lock file = /var/run/rsyncd.lock\nauth users = rsync\n");
    struct Row {
        const char* name;
        int op;
        const char *old_name, *new_name, *secret;
        const char* auth;
        const char* secrets;
    };
    const Row rows[] = {
        {"add root creates the secrets file", NETBKP_OP_ADD, nullptr, "root", "h1|b1", "auth users = rsync,root",
         "root:h1|b1\n"},
        {"add admin replaces root's line", NETBKP_OP_ADD, nullptr, "admin", "h2|b2", "auth users = rsync,root",
         "root:h2|b2\n"},
        {"add rsync", NETBKP_OP_ADD, nullptr, "rsync", "h3|b3", "auth users = rsync,root", "root:h2|b2\nrsync:h3|b3\n"},
        {"new password", NETBKP_OP_MODIFY, "admin", "admin", "h4|b4", "auth users = rsync,root",
         "root:h4|b4\nrsync:h3|b3\n"},
        {"rename rsync onto root keeps one of each", NETBKP_OP_MODIFY, "rsync", "root", "h5|b5", "auth users = root",
         "root:h5|b5\n"},
        {"rename root to rsync in place", NETBKP_OP_MODIFY, "root", "rsync", "h6|b6", "auth users = rsync",
         "rsync:h6|b6\n"},
        {"delete the only account", NETBKP_OP_DELETE, "rsync", nullptr, nullptr, "auth users =", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        forget_commands();
        ASSERT_EQ(VEXANetBackupSetServerPasswd(row.old_name, row.new_name, row.secret, row.op), 0);
        EXPECT_EQ(auth_line(), row.auth);
        EXPECT_EQ(root.read(kSecrets), row.secrets);
        EXPECT_EQ(commands(), "stop\nstart\n");
        struct stat st {};
        ASSERT_EQ(stat(root.path(kSecrets).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 25u);
    }
    const std::string conf = root.read(kConf);
    // The "secrets file" line is added at the end when rsyncd.conf lacks it.
    EXPECT_EQ(conf, "lock file = /var/run/rsyncd.lock\nauth users =\nsecrets file = /etc/rsyncd.secrets\n");
    // Secrets are never logged, whatever happened.
    const std::string log = root.exists("/syslog.capture") ? root.syslog() : "";
    for (const char* secret : {"h1", "h2", "h3", "h4", "h5", "h6"}) EXPECT_EQ(log.find(secret), std::string::npos);
}

// A change rewrites the account's first line and drops its later duplicates, and a 0644 file is
// brought back to 0640.
TEST_F(NetBkpTest, SecretsFileIsProtectedBeforeTheSecretIsWritten) {
    root.write(kConf, "auth users = root\nsecrets file = /etc/rsyncd.secrets\n");
    root.write(kSecrets, "root:old\nrsync:x\nroot:stale\n", 0644);
    ASSERT_EQ(VEXANetBackupSetServerPasswd("root", "root", "new", NETBKP_OP_MODIFY), 0);
    EXPECT_EQ(root.read(kSecrets), "root:new\nrsync:x\n");
    struct stat st {};
    ASSERT_EQ(stat(root.path(kSecrets).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_gid, 25u);

    root.write(kSecrets, "root:a\nrsync:x\nroot:b\n", 0640);
    ASSERT_EQ(VEXANetBackupSetServerPasswd("admin", nullptr, nullptr, NETBKP_OP_DELETE), 0);
    EXPECT_EQ(root.read(kSecrets), "rsync:x\n") << "every line of the account goes";
    EXPECT_EQ(auth_line(), "auth users =");
}

// A delete does not create an "auth users" line that was never there; only the "secrets file" line
// is added.
TEST_F(NetBkpTest, DeleteWithoutAuthUsersLineAddsNone) {
    root.write(kConf, "lock file = x\n");
    root.write(kSecrets, "root:a\n", 0640);
    ASSERT_EQ(VEXANetBackupSetServerPasswd("root", nullptr, nullptr, NETBKP_OP_DELETE), 0);
    EXPECT_EQ(root.read(kConf), "lock file = x\nsecrets file = /etc/rsyncd.secrets\n");
    EXPECT_EQ(root.read(kSecrets), "");
}

// Every row fails the argument checks with ERR_BAD_PARAMETERS before anything is touched. A line
// break, a colon in a name or a comma in a name would corrupt the line-based secrets file or the
// comma-separated "auth users" list.
TEST_F(NetBkpTest, RefusedArgumentsTouchNothing) {
    root.write(kConf, "auth users = root\n");
    root.write(kSecrets, "root:a\n", 0640);
    struct Row {
        const char* name;
        int op;
        const char *old_name, *new_name, *secret;
    };
    const Row rows[] = {
        {"add without secret", NETBKP_OP_ADD, nullptr, "root", nullptr},
        {"modify without old name", NETBKP_OP_MODIFY, nullptr, "root", "s"},
        {"delete without old name", NETBKP_OP_DELETE, nullptr, "root", nullptr},
        {"unknown operation", 4, "root", "root", "s"},
        {"line break in secret", NETBKP_OP_ADD, nullptr, "rsync", "s\nroot:forged"},
        {"colon in name", NETBKP_OP_ADD, nullptr, "root:x", "s"},
        {"comma in name", NETBKP_OP_ADD, nullptr, "rsync,guest", "s"},
        {"secret longer than a line", NETBKP_OP_ADD, nullptr, "rsync", nullptr},
    };
    // A secret of CB_RSYNCD_SECRET_LINE characters leaves no room for the rest of the line; at 449
    // it replaces the nullptr of its row.
    const std::string huge(CB_RSYNCD_SECRET_LINE, 's');
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const char* secret = std::string(row.name) == "secret longer than a line" ? huge.c_str() : row.secret;
        EXPECT_EQ(VEXANetBackupSetServerPasswd(row.old_name, row.new_name, secret, row.op), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(root.read(kConf), "auth users = root\n");
    EXPECT_EQ(root.read(kSecrets), "root:a\n");
    EXPECT_EQ(commands(), "") << "the daemon was never stopped";
}

// The daemon is stopped first, reading rsyncd.conf then fails, and no start follows, so the
// secrets file is never created.
TEST_F(NetBkpTest, FailureLeavesTheDaemonStopped) {
    // No rsyncd.conf: the "auth users" line cannot be read.
    EXPECT_EQ(VEXANetBackupSetServerPasswd(nullptr, "root", "s", NETBKP_OP_ADD), -1);
    EXPECT_EQ(commands(), "stop\n");
    EXPECT_FALSE(root.exists(kSecrets));
}

}  // namespace
