// The temporary file of a rewrite, "<file>.rewrite": a first write leaves
// none, whatever a killed writer or anyone else left at its name is cleared
// and never written through, and the new content is never readable by more
// than the target allows.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kvfile_fixture.hpp"

namespace {

using vexa::test::kConf;
using vexa::test::KvFileTest;

// Mapped under the temporary root by root.path like kConf.
constexpr const char* kTemp = "/etc/test.conf.rewrite";

// Returns the permission and special bits after following links, or 0 if stat fails, so a missing
// file reads as mode 0.
mode_t mode_of(const std::string& file) {
    struct stat status {};
    return stat(file.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Each editor creates the file from nothing under two masks: 0666 & ~022 is 0644 and 0666 & ~027
// is 0640, the mode an ordinary creation would get.
TEST_F(KvFileTest, FirstWriteOfAMissingFileLeavesNoTemporaryFileAndTheUsualMode) {
    struct Case {
        const char* what;
        std::function<int()> call;
        const char* after;
    };
    const Case cases[] = {
        {"set key", [] { return VLIBFileSetKeyValue(kConf, "key", "v", SZ_KV_LINE_FORMAT); }, "key=\"v\"\n"},
        {"set line", [] { return VLIBFileSetLine(kConf, "x", "new", 0); }, "new\n"},
        {"add line", [] { return VLIBFileAddLine(kConf, nullptr, "new", OP_ADD_AFTER); }, "new\n"},
    };
    for (const mode_t mask : {mode_t{022}, mode_t{027}}) {
        // umask returns the previous mask, which is restored after the loop so later tests see the
        // mask they started with.
        const mode_t before = umask(mask);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", umask " << std::oct << mask);
            std::filesystem::remove(root.path(kConf));
            EXPECT_EQ(c.call(), 1);
            EXPECT_EQ(content(), c.after);
            EXPECT_EQ(mode_of(root.path(kConf)), 0666 & ~mask);
            EXPECT_EQ(other_files(), 0);
        }
        umask(before);
    }
}

// What may be found at the temporary name: a killed writer's file, or things
// put there by someone else. None is written through.
struct Leftover {
    const char* what;
    // Builds the object at the temporary name inside the given root.
    std::function<void(const vexa::test::TempRoot&)> make;
    // Whether the editor should succeed by removing the object; otherwise it must fail and leave
    // it.
    bool clearable;
};

// The links point at /victim or the absent /nowhere, whose content, mode and absence are checked
// after each case. Only a directory with content cannot be cleared without deleting what it holds.
const Leftover kLeftovers[] = {
    {"a killed writer's file",
     [](const auto& root) { root.write(kTemp, "key=\"half", 0600); }, true},
    {"a killed writer's file after its mode was set",
     [](const auto& root) { root.write(kTemp, "key=\"half", 0644); }, true},
    {"a link to another file",
     [](const auto& root) { std::filesystem::create_symlink(root.path("/victim"), root.path(kTemp)); }, true},
    {"a link to nowhere",
     [](const auto& root) { std::filesystem::create_symlink(root.path("/nowhere"), root.path(kTemp)); }, true},
    {"a hard link to another file",
     [](const auto& root) { std::filesystem::create_hard_link(root.path("/victim"), root.path(kTemp)); }, true},
    {"an empty directory", [](const auto& root) { std::filesystem::create_directory(root.path(kTemp)); }, true},
    {"a pipe", [](const auto& root) { mkfifo(root.path(kTemp).c_str(), 0666); }, true},
    {"a directory with a file in it",
     [](const auto& root) { root.write(std::string(kTemp) + "/inside", "kept"); }, false},
};

TEST_F(KvFileTest, WhatIsLeftAtTheTemporaryNameIsClearedNeverWrittenThrough) {
    // Each leftover is tried both when rewriting an existing file and when creating a new one.
    for (const bool target_exists : {true, false}) {
        for (const auto& leftover : kLeftovers) {
            SCOPED_TRACE(testing::Message() << leftover.what << (target_exists ? ", file exists" : ", new file"));
            // /etc is rebuilt and /nowhere removed on every pass, so each leftover starts alone
            // and a created /nowhere would show.
            std::filesystem::remove_all(root.path("/etc"));
            std::filesystem::create_directory(root.path("/etc"));
            std::filesystem::remove(root.path("/nowhere"));
            root.write("/victim", "victim\n", 0644);
            if (target_exists) given("key=\"old\"\n");
            leftover.make(root);

            if (leftover.clearable) {
                EXPECT_EQ(VLIBFileSetKeyValue(kConf, "key", "new", SZ_KV_LINE_FORMAT), 1);
                EXPECT_EQ(content(), "key=\"new\"\n");
                EXPECT_EQ(other_files(), 0);
            } else {
                // The refusal must leave the target as it was, or still absent, and the
                // directory's file in place.
                EXPECT_EQ(VLIBFileSetKeyValue(kConf, "key", "new", SZ_KV_LINE_FORMAT), -1);
                EXPECT_EQ(VLIBErrGet(), ERR_OPEN_FAILED);
                EXPECT_EQ(root.exists(kConf), target_exists);
                if (target_exists) {
                    EXPECT_EQ(content(), "key=\"old\"\n");
                }
                EXPECT_EQ(root.read(std::string(kTemp) + "/inside"), "kept");
            }
            // A hard link shares its inode with /victim, so any write or mode change through the
            // temporary name would show in these two checks.
            EXPECT_EQ(root.read("/victim"), "victim\n");
            EXPECT_EQ(mode_of(root.path("/victim")), 0644u);
            EXPECT_FALSE(root.exists("/nowhere"));
        }
    }
}

// A child that holds the temporary file as a writer at work does, until told
// to let go through the pipe.
class LiveWriter {
public:
    // ready_ carries one byte from child to parent once the child holds its lock; go_ carries one
    // byte back to let it go.
    explicit LiveWriter(const std::string& temp) {
        if (pipe(go_) != 0 || pipe(ready_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // O_EXCL makes the child's own fresh file the one at the temporary name, and flock
            // holds it as a working writer would.
            const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(fd, "mine\n", 5) != 5) _exit(1);
            char c = 'r';
            if (write(ready_[1], &c, 1) != 1 || read(go_[0], &c, 1) != 1) _exit(1);
            _exit(unlink(temp.c_str()) == 0 ? 0 : 1);  // as a writer that failed would
        }
        char c = 0;
        // The parent blocks until the child reports ready; a failed read, like a failed pipe or
        // fork, leaves started() false.
        if (read(ready_[0], &c, 1) != 1) pid_ = -1;
    }
    ~LiveWriter() {
        for (const int fd : {go_[0], go_[1], ready_[0], ready_[1]}) close(fd);
    }
    LiveWriter(const LiveWriter&) = delete;
    LiveWriter& operator=(const LiveWriter&) = delete;

    bool started() const { return pid_ > 0; }
    // Lets go; the child's exit status.
    int finish() {
        const char c = 'g';
        if (write(go_[1], &c, 1) != 1) return -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        // 0 when the child removed its file; -1 when the signal could not be sent or the child did
        // not exit normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    int go_[2] = {-1, -1};
    int ready_[2] = {-1, -1};
    pid_t pid_ = -1;
};

TEST_F(KvFileTest, ATemporaryFileInUseIsLeftToItsWriter) {
    given("key=\"old\"\n");
    // The live writer holds an exclusive lock on its own file at the temporary name before the
    // second writer starts.
    LiveWriter other(root.path(kTemp));
    ASSERT_TRUE(other.started());
    const pid_t writer = fork();
    // The child's exit code reports whether the set returned 1.
    if (writer == 0) _exit(VLIBFileSetKeyValue(kConf, "key", "new", SZ_KV_LINE_FORMAT) == 1 ? 0 : 1);
    // The second writer waits for the file's lock; the first one's file is
    // neither removed nor written meanwhile.
    usleep(200000);
    // With WNOHANG, waitpid returns 0 while the child still runs, so after 200 ms the second
    // writer has not finished.
    EXPECT_EQ(waitpid(writer, nullptr, WNOHANG), 0);
    EXPECT_EQ(root.read(kTemp), "mine\n");
    // Once released, the first writer unlinks its file, after which the waiting writer can
    // complete.
    EXPECT_EQ(other.finish(), 0);

    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(content(), "key=\"new\"\n");
    EXPECT_EQ(other_files(), 0);
}

// A child rewrites a 0600 file in an endless loop while the parent samples the temporary file and
// the target for 500 ms. Any group or other bit seen at any moment fails the test.
TEST_F(KvFileTest, NewContentOfASecretFileIsNeverReadableByOthers) {
    given("secret=\"old\"\n", 0600);
    const pid_t writer = fork();
    if (writer == 0) {
        umask(0);  // the temporary file's mode must not depend on the caller's mask
        for (int i = 0;; ++i) VLIBFileSetKeyValue(kConf, "secret", std::to_string(i).c_str(), SZ_KV_LINE_FORMAT);
    }
    int seen = 0;
    mode_t widest = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < end) {
        struct stat status {};
        // lstat reports the temporary file itself rather than any link target, and a missed sample
        // simply means no file existed then.
        if (lstat(root.path(kTemp).c_str(), &status) == 0) {
            ++seen;
            widest |= status.st_mode & 0077;
        }
        widest |= mode_of(root.path(kConf)) & 0077;
    }
    // The child never returns, so it is killed and reaped; even killed mid-rewrite, the target
    // must still be 0600.
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    // At least one sighting shows the temporary file was actually checked, so a zero widest is not
    // vacuous.
    EXPECT_GT(seen, 0);
    EXPECT_EQ(widest, 0u) << std::oct << widest;
    EXPECT_EQ(mode_of(root.path(kConf)), 0600u);
}

}  // namespace
