/*
 * Checks the update status helpers against files under a TempRoot: the progress file written in
 * place, the result codes when its lock is held elsewhere or its directory is missing, timestamped
 * log lines, and commands run through a shell or through an argument vector, with failures
 * reported to syslog. Each test makes its own TempRoot and reads the files back through it.
 */
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

#include "status.hpp"
#include "temp_root.hpp"

namespace {

using vexa::test::TempRoot;

TEST(Progress, ShorterLineOverwritesInPlaceLeavingTheOldTail) {
    TempRoot root;
    UPDTSetProgress('P', 100);
    UPDTSetProgress('C', 0);
    // After the longer "P:100:" line, the shorter "C:0:" line must leave blanks in the first 12
    // bytes, not the old digits.
    EXPECT_EQ(root.read("/tmp/update.progress").substr(0, 12), "C:0:        ");
    UPDTSetProgress('P', -20);
    // A negative value is written with its sign.
    EXPECT_EQ(root.read("/tmp/update.progress").substr(0, 5), "P:-20");
}

TEST(StatusFile, LockHeldElsewhereSkipsTheWrite) {
    TempRoot root;
    root.write("/tmp/update.progress", "A:0:      ");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The child takes an exclusive flock on the progress file and writes one byte to the pipe only
    // once it holds the lock. The parent's read therefore orders the calls below after the lock is
    // taken, and pause keeps the lock until the child is killed.
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = open(root.path("/tmp/update.progress").c_str(), O_RDONLY);
        flock(fd, LOCK_EX);
        [[maybe_unused]] auto n = write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);

    // The direct write gives -2 while the lock is held.
    EXPECT_EQ(UPDTWriteStatusFile("/tmp/update.progress", "B", 0), -2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(UPDTSetProgress('P', 10), -2);
    const auto waited = std::chrono::steady_clock::now() - start;
    // UPDTSetProgress waits before giving up with -2: the call must last at least 20 × 337 µs =
    // 6,740 µs, yet end well within a second.
    EXPECT_GE(waited, std::chrono::microseconds(20 * 337));
    EXPECT_LT(waited, std::chrono::seconds(1));
    EXPECT_EQ(root.read("/tmp/update.progress"), "A:0:      ");

    // Killing the holder releases its lock, so the same write then succeeds with 0.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(UPDTSetProgress('P', 10), 0);
}

TEST(StatusFile, UnwritablePlaceIsMinusOne) {
    TempRoot root;
    EXPECT_EQ(UPDTWriteStatusFile("/no/such/dir/progress", "A", 1), -1);
}

TEST(UpdateLog, LinesCarryLocalTimeAndTextLiterally) {
    TempRoot root;
    UPDTLog("100% done");
    UPDTLog(nullptr);
    const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\t100% done\n)");
    EXPECT_TRUE(std::regex_match(root.read("/var/log/vexaupdate.log"), line)) << root.read("/var/log/vexaupdate.log");
}

TEST(Execute, ResultAndLoggedStatus) {
    TempRoot root;
    struct Case {
        const char* command;
        int result;
        const char* logged;  // nullptr: nothing logged
    };
    const Case cases[] = {
        {"true", 0, nullptr},
        {"exit 1", -1, "UPDTExecute(330): failed to execute cmd=[exit 1], ret = 1"},
        {"kill -9 $$", -1, "UPDTExecute(330): failed to execute cmd=[kill -9 $$], ret = -1"},
    };
    for (const auto& c : cases) {
        // Removing the syslog file lets each case see only its own messages.
        std::filesystem::remove(root.syslog_path());
        EXPECT_EQ(UPDTExecute(c.command), c.result) << c.command;
        if (c.logged) {
            EXPECT_NE(root.syslog().find(c.logged), std::string::npos) << root.syslog();
        } else {
            EXPECT_EQ(root.syslog(), "");
        }
    }
    EXPECT_EQ(UPDTExecute(nullptr), -1);
}

TEST(Execute, ArgumentVectorNeverReachesAShell) {
    TempRoot root;
    const std::string marker = root.path("/tmp/injected");
    // The argument with ";" reaches echo as one argument, so no touch command runs and the marker
    // file never appears.
    EXPECT_EQ(UPDTExecuteArgv({"echo", "x; touch " + marker}, "echo"), 0);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(UPDTExecuteArgv({"/no/such/program"}, "shown text"), -1);
    // The logged text is the given display text, with exit status 127 for a program that cannot be
    // found.
    EXPECT_NE(root.syslog().find("cmd=[shown text], ret = 127"), std::string::npos);
}

}  // namespace
