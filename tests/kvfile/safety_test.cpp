// What must hold while other processes work on the same file: failures leave
// the old file, concurrent writers under the lock lose nothing, readers never
// see a torn file, and a writer killed at any point leaves the old or the new
// file with its owner and mode.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kvfile_fixture.hpp"
#include "vexa/lock.h"

namespace {

using vexa::test::kConf;
using vexa::test::KvFileTest;

int wait_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs body as the unprivileged user "nobody" in a child; its result is the
// child's exit status.
template <typename Body>
int as_nobody(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        _exit(body());
    }
    return wait_status(pid);
}

class KvFileFailureTest : public KvFileTest {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
        chmod(root.dir().c_str(), 0755);
    }
};

TEST_F(KvFileFailureTest, NoRoomForTheTemporaryFileLeavesTheTarget) {
    given("key=old\n", 0666);
    chmod(root.path("/etc").c_str(), 0755);
    EXPECT_EQ(as_nobody([] {
                  const int result = VLIBFileSetKeyValue(kConf, "key", "new", nullptr);
                  return result == -1 && VLIBErrGet() == ERR_OPEN_FAILED ? 0 : 1;
              }),
              0);
    EXPECT_EQ(content(), "key=old\n");
}

TEST_F(KvFileFailureTest, OwnerThatCannotBeKeptLeavesTheTargetAndNoTemporaryFile) {
    given("key=old\n", 0666);
    chmod(root.path("/etc").c_str(), 0777);
    EXPECT_EQ(as_nobody([] {
                  const int result = VLIBFileSetKeyValue(kConf, "key", "new", nullptr);
                  return result == -1 && VLIBErrGet() == ERR_WRITE_FAILED ? 0 : 1;
              }),
              0);
    EXPECT_EQ(content(), "key=old\n");
    EXPECT_EQ(other_files(), 0);
}

TEST_F(KvFileTest, SettingKeysOfTheSettingsFile) {
    root.write(SZF_VEXA_INFO, "supportraid=\"no\"\n");
    EXPECT_EQ(VEXAINFOSetKeyValue("supportraid", "yes"), 0);
    EXPECT_EQ(VEXAINFOSetKeyValue("eth0_mtu", "1500"), 0);
    EXPECT_EQ(root.read(SZF_VEXA_INFO), "supportraid=\"yes\"\neth0_mtu=\"1500\"\n");
    EXPECT_EQ(VEXAINFOSetKeyValue(nullptr, "x"), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(VEXAINFOSetKeyValue("x", "1\nsupportraid=\"no\""), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    // The lock was given back after each call, failed or not.
    const pid_t pid = fork();
    if (pid == 0) _exit(VLIBFileLock(LK_VEXAINFO | LOCK_EX | LOCK_NB, 0) == 0 ? 0 : 1);
    EXPECT_EQ(wait_status(pid), 0);
}

TEST_F(KvFileTest, SettingKeysWaitsForTheLockAndGivesUp) {
    root.write(SZF_VEXA_INFO, "a=\"1\"\n");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        VLIBFileLock(LK_VEXAINFO | LOCK_SH | LOCK_NB, 0);
        [[maybe_unused]] auto n = write(fds[1], "x", 1);
        pause();
        _exit(0);
    }
    char ready;
    ASSERT_EQ(read(fds[0], &ready, 1), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VEXAINFOSetKeyValue("a", "2"), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_LOCK_FAILED);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
    EXPECT_EQ(root.read(SZF_VEXA_INFO), "a=\"1\"\n");
    kill(holder, SIGKILL);
    wait_status(holder);
    close(fds[0]);
    close(fds[1]);
}

// Parses a file of k="v" lines; false when a line is not whole.
bool parse_whole(const std::string& text, std::set<std::string>& keys) {
    if (!text.empty() && text.back() != '\n') return false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find("=\"");
        if (eq == std::string::npos || line.back() != '"') return false;
        if (line.substr(eq + 2, line.size() - eq - 3) != "v-" + line.substr(0, eq)) return false;
        if (!keys.insert(line.substr(0, eq)).second) return false;
    }
    return true;
}

TEST_F(KvFileTest, ConcurrentWritersUnderTheLockLoseNoKey) {
    constexpr int kWriters = 6;
    constexpr int kKeysEach = 25;
    root.write(SZF_VEXA_INFO, "");
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (int k = 0; k < kKeysEach; ++k) {
                const std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
                if (VEXAINFOSetKeyValue(key.c_str(), ("v-" + key).c_str()) != 0) _exit(1);
            }
            _exit(0);
        }
        writers.push_back(pid);
    }
    // Meanwhile a reader without the lock sees only whole files that grow.
    size_t seen = 0;
    bool torn = false;
    for (int i = 0; i < 300; ++i) {
        std::set<std::string> keys;
        if (!parse_whole(root.read(SZF_VEXA_INFO), keys) || keys.size() < seen) torn = true;
        seen = keys.size();
    }
    for (const pid_t pid : writers) {
        SCOPED_TRACE(testing::Message() << "writer " << pid);
        EXPECT_EQ(wait_status(pid), 0);
    }
    EXPECT_FALSE(torn);

    std::set<std::string> keys;
    ASSERT_TRUE(parse_whole(root.read(SZF_VEXA_INFO), keys));
    EXPECT_EQ(keys.size(), static_cast<size_t>(kWriters * kKeysEach));
}

TEST_F(KvFileTest, WriterKilledAtAnyPointLeavesTheOldOrTheNewFile) {
    std::string body;
    for (int i = 0; i < 3000; ++i) body += "filler" + std::to_string(i) + "=\"" + std::string(40, 'x') + "\"\n";
    const std::string old_file = "key=\"old\"\n" + body;
    const std::string new_file = "key=\"new\"\n" + body;
    const bool as_root = geteuid() == 0;
    std::mt19937 random(12345);
    // A fatal check ends only the round it is in.
    const auto expect_mode_and_owner = [this, as_root] {
        struct stat st {};
        ASSERT_EQ(stat(root.path(kConf).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        if (as_root) {
            EXPECT_EQ(st.st_uid, 1234u);
            EXPECT_EQ(st.st_gid, 5678u);
        }
    };
    int saw_old = 0;
    int saw_new = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        given(round % 2 ? new_file : old_file, 0640);
        if (as_root) {
            EXPECT_EQ(chown(root.path(kConf).c_str(), 1234, 5678), 0);
        }
        const pid_t writer = fork();
        if (writer == 0) {
            for (int i = 0;; ++i) VLIBFileSetKeyValue(kConf, "key", i % 2 ? "old" : "new", SZ_KV_LINE_FORMAT);
        }
        usleep(std::uniform_int_distribution<int>(0, 80000)(random));
        kill(writer, SIGKILL);
        wait_status(writer);

        const std::string now = content();
        EXPECT_TRUE(now == old_file || now == new_file) << "torn file of " << now.size() << " bytes";
        saw_old += now == old_file;
        saw_new += now == new_file;
        expect_mode_and_owner();
        // A killed rewrite may leave its one temporary file, which the next
        // writer clears; it is never the target.
        EXPECT_LE(other_files(), 1);
    }
    EXPECT_GT(saw_old + saw_new, 0);
}

}  // namespace
