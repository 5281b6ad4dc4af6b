/*
 * Tests the named-lock calls VLIBFileLock, VLIBFileUnlock and VLIBFileCloseLockFiles by racing
 * this process against forked children. Each child first drops the lock files it inherited, so it
 * competes with the parent the way a separate program would. free_for_others answers whether such
 * a child could take a request at once. Holder keeps a lock busy in a child for a set time. Every
 * test starts with a fresh TempRoot, so the lock directory begins absent. Timing checks use
 * steady_clock with wide bounds rather than exact waits.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "temp_root.hpp"
#include "vexa/error.h"
#include "vexa/lock.h"

namespace {

using Clock = std::chrono::steady_clock;
// Passed as one raw request value: tests use it both as a request that must time out and as the
// last check that nothing is left held.
constexpr int kPwGrSmbExclusive = 0x76;

// Runs body in a forked child that starts with none of this process's locks,
// as a separate program would. Returns the child's exit status.
template <typename Body>
int in_other_process(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Drops the lock files inherited through fork, so a lock this process holds counts against
        // the child instead of looking like the child's own.
        VLIBFileCloseLockFiles();
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, so it can never pass as a 0 exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether another process could take lock at once.
bool free_for_others(int lock) {
    return in_other_process([lock] {
        // The take is released before the child exits, so probing leaves no lock behind; exit 0
        // means it was taken.
        const bool taken = VLIBFileLock(lock, 0) == 0;
        VLIBFileUnlock(lock);
        return taken ? 0 : 1;
    }) == 0;
}

// A child that takes lock, reports through a pipe, and holds it until killed
// or until hold_ms has passed.
class Holder {
public:
    // Returns only after the child has reported, so the lock is already held when the constructor
    // ends.
    Holder(int lock, int hold_ms) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            VLIBFileCloseLockFiles();
            const char ok = VLIBFileLock(lock, 0) == 0 ? '1' : '0';
            [[maybe_unused]] auto n = write(fds[1], &ok, 1);
            usleep(hold_ms * 1000);
            _exit(0);
        }
        close(fds[1]);
        char ok = 0;
        // A failed read or a '0' report is flagged in the calling test, not in the child, whose
        // gtest results are lost.
        EXPECT_EQ(read(fds[0], &ok, 1), 1);
        EXPECT_EQ(ok, '1');
        close(fds[0]);
    }
    // Kills the child whether or not hold_ms has run out, so the lock is gone once the Holder
    // leaves scope.
    ~Holder() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

class LockTest : public testing::Test {
protected:
    vexa::test::TempRoot root;
};

TEST_F(LockTest, FirstLockCreatesTheDirectoryAndEveryLockFile) {
    ASSERT_FALSE(root.exists("/tmp/lock"));
    // A single take creates the directory and the file of every named lock, not only the one
    // requested.
    ASSERT_EQ(VLIBFileLock(LK_VEXAINFO | LOCK_EX | LOCK_NB, 0), 0);
    struct stat st {};
    ASSERT_EQ(stat(root.path("/tmp/lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    for (const char* name : {"vexainfo", "pw", "gr", "rc", "host", "smb", "exports", "nw", "apple", "snmp", "win",
                             "tapebkp", "connect", "usbidmap", "duseruid", "dusergid", "fstab", "hotswap"}) {
        const std::string file = root.path("/tmp/lock/lock_") + name;
        EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    }
    EXPECT_EQ(VLIBFileUnlock(LK_VEXAINFO), 0);

    // A lock file removed later is made again by the next take of any lock; here taking LK_PW
    // restores lock_smb.
    std::filesystem::remove(root.path("/tmp/lock/lock_smb"));
    ASSERT_EQ(VLIBFileLock(LK_PW | LOCK_SH | LOCK_NB, 0), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(root.path("/tmp/lock/lock_smb")));
    EXPECT_EQ(VLIBFileUnlock(LK_PW), 0);
}

TEST_F(LockTest, PlantedObjectsAreNeitherFollowedNorWaitedOn) {
    struct Case {
        const char* what;
        void (*plant)(const std::string& file, const std::string& elsewhere);
    };
    const Case cases[] = {
        {"symbolic link", [](const std::string& f, const std::string& e) { ASSERT_EQ(symlink(e.c_str(), f.c_str()), 0); }},
        {"fifo", [](const std::string& f, const std::string&) { ASSERT_EQ(mkfifo(f.c_str(), 0644), 0); }},
        {"directory", [](const std::string& f, const std::string&) { ASSERT_EQ(mkdir(f.c_str(), 0755), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root.path("/tmp/lock"));
        std::filesystem::create_directories(root.path("/tmp/lock"));
        const std::string elsewhere = root.path("/etc/victim");
        c.plant(root.path("/tmp/lock/lock_pw"), elsewhere);
        const auto start = Clock::now();
        // The timeout of 1 is not spent: opening a planted object fails at once, and the 500 ms
        // bound also shows a fifo was never opened in a blocking way.
        EXPECT_EQ(VLIBFileLock(LK_PW | LOCK_EX | LOCK_NB, 1), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_OPEN_FAILED);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
        // The symbolic link points at a path that does not exist, so its creation would show the
        // open followed the link.
        EXPECT_FALSE(root.exists("/etc/victim"));
    }
}

TEST_F(LockTest, LockDirectoryThatCannotBeMadeFails) {
    // A regular file at the directory path makes the directory impossible to create.
    root.write("/tmp/lock", "not a directory");
    EXPECT_EQ(VLIBFileLock(LK_PW | LOCK_SH | LOCK_NB, 0), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_LOCK_DIR_FAILED);
}

TEST_F(LockTest, NestedTakesAreCountedUntilTheLastRelease) {
    ASSERT_EQ(VLIBFileLock(0x806, 5), 0);
    ASSERT_EQ(VLIBFileLock(0x806, 5), 0);
    EXPECT_EQ(VLIBFileUnlock(LK_VEXAINFO), 0);
    // After one of two releases, another process still cannot get even the 0x805 request.
    EXPECT_FALSE(free_for_others(0x805));
    EXPECT_EQ(VLIBFileUnlock(LK_VEXAINFO), 0);
    EXPECT_TRUE(free_for_others(0x806));
}

TEST_F(LockTest, SharedHoldIsNotUpgradedAndKeepsItsCount) {
    ASSERT_EQ(VLIBFileLock(0x805, 5), 0);
    const auto start = Clock::now();
    // The second request fails well before its timeout of 5, instead of waiting for an upgrade.
    EXPECT_EQ(VLIBFileLock(0x806, 5), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_LOCK_FAILED);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(free_for_others(0x805));   // still shared only
    EXPECT_FALSE(free_for_others(0x806));  // but still held
    EXPECT_EQ(VLIBFileUnlock(LK_VEXAINFO), 0);
    EXPECT_TRUE(free_for_others(0x806));   // one release was enough
}

TEST_F(LockTest, ExclusiveHoldNestsASharedRequestAndStaysExclusive) {
    ASSERT_EQ(VLIBFileLock(0x806, 5), 0);
    ASSERT_EQ(VLIBFileLock(0x805, 5), 0);
    EXPECT_FALSE(free_for_others(0x805));
    EXPECT_EQ(VLIBFileUnlock(0x805), 0);  // mode bits of a release are ignored
    EXPECT_FALSE(free_for_others(0x805));
    EXPECT_EQ(VLIBFileUnlock(LK_VEXAINFO), 0);
    EXPECT_TRUE(free_for_others(0x806));
}

TEST_F(LockTest, BusyLockFailsAfterTheTimeoutHoldingNothingOfTheRequest) {
    Holder smb(LK_SMB | LOCK_EX | LOCK_NB, 20000);
    const auto start = Clock::now();
    // SMB is busy for 20 s, so the call has to use its whole timeout; the bounds allow between 4.9
    // s and 8 s.
    EXPECT_EQ(VLIBFileLock(kPwGrSmbExclusive, 5), -1);
    const auto waited = Clock::now() - start;
    EXPECT_EQ(VLIBErrGet(), ERR_LOCK_FAILED);
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    EXPECT_LT(waited, std::chrono::milliseconds(8000));
    // PW and GR are free afterwards, so the parts of the request taken before the wait on SMB were
    // given back.
    EXPECT_TRUE(free_for_others(LK_PW | LK_GR | LOCK_EX | LOCK_NB));
}

TEST_F(LockTest, TimeoutZeroMakesOneAttempt) {
    Holder pw(LK_PW | LOCK_SH | LOCK_NB, 20000);
    const auto start = Clock::now();
    EXPECT_EQ(VLIBFileLock(0x16, 0), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_LOCK_FAILED);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    // This request succeeds alongside the holder's shared hold on LK_PW, while 0x16 did not.
    EXPECT_EQ(VLIBFileLock(0x15, 0), 0);  // shared locks coexist
    EXPECT_EQ(VLIBFileUnlock(LK_PW), 0);
}

TEST_F(LockTest, WaiterGetsTheLockOnceItIsFreed) {
    const auto start = Clock::now();
    {
        Holder gr(LK_GR | LOCK_EX | LOCK_NB, 600);
        // Returns only when the holder's child exits after about 600 ms, which the bounds of 400
        // ms and 3 s check.
        EXPECT_EQ(VLIBFileLock(0x35, 5), 0);
    }
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(400));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    EXPECT_FALSE(free_for_others(LK_PW | LOCK_EX | LOCK_NB));
    // One release with 0x30 frees everything the request took, as the final check shows.
    EXPECT_EQ(VLIBFileUnlock(0x30), 0);
    EXPECT_TRUE(free_for_others(kPwGrSmbExclusive));
}

TEST_F(LockTest, FailedRequestGivesBackItsCountsOnLocksAlreadyHeld) {
    ASSERT_EQ(VLIBFileLock(0x15, 0), 0);
    {
        Holder smb(LK_SMB | LOCK_EX | LOCK_NB, 20000);
        // Fails on the busy SMB lock after PW may already have been counted a second time by this
        // request.
        EXPECT_EQ(VLIBFileLock(LK_PW | LK_GR | LK_SMB | LOCK_SH | LOCK_NB, 0), -1);
    }
    // PW is still held once, from the take made before the failed request.
    EXPECT_FALSE(free_for_others(0x16));
    EXPECT_EQ(VLIBFileUnlock(LK_PW), 0);  // the one take made before
    EXPECT_TRUE(free_for_others(kPwGrSmbExclusive));
}

TEST_F(LockTest, RefusedArgumentsAndNothingToRelease) {
    EXPECT_EQ(VLIBFileLock(0x806, -2), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_LOCK_FAILED);
    EXPECT_EQ(VLIBFileLock(0x400000 | LOCK_EX | LOCK_NB, -1), -1);  // no such lock
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(VLIBFileLock(LK_PW | LOCK_NB, -1), -1);  // neither shared nor exclusive
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    // Releasing locks that are not held is not an error.
    EXPECT_EQ(VLIBFileUnlock(LK_PW | LK_HOTSWAP), 0);
    EXPECT_TRUE(free_for_others(kPwGrSmbExclusive));
}

// A program started while a lock is held must not keep it alive after the
// process that took it is gone.
TEST_F(LockTest, StartedProgramsDoNotInheritTheLock) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t taker = fork();
    if (taker == 0) {
        close(fds[0]);
        VLIBFileCloseLockFiles();
        // The taker holds the lock while it starts the program, so the program would inherit any
        // lock descriptor not kept from it.
        if (VLIBFileLock(0x806, 0) != 0) _exit(1);
        pid_t sleeper = 0;
        char sleep_arg[] = "sleep";
        char seconds[] = "30";
        char* argv[] = {sleep_arg, seconds, nullptr};
        if (posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, nullptr) != 0) _exit(2);
        [[maybe_unused]] auto n = write(fds[1], &sleeper, sizeof sleeper);
        _exit(0);  // ends without releasing: only the program could keep the lock
    }
    close(fds[1]);
    pid_t sleeper = 0;
    ASSERT_EQ(read(fds[0], &sleeper, sizeof sleeper), static_cast<ssize_t>(sizeof sleeper));
    close(fds[0]);
    // Once the taker is reaped, only the still-running sleep program could be keeping the lock.
    waitpid(taker, nullptr, 0);
    EXPECT_TRUE(free_for_others(0x806));
    kill(sleeper, SIGKILL);
}

}  // namespace
