// The root switch and the process runner of the platform layer.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "temp_root.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/platform/process.hpp"

namespace {

namespace platform = vexa::platform;

class RootSwitch : public testing::Test {
protected:
    void TearDown() override { unsetenv("VEXA_ROOT"); }
};

// Every system path is mapped exactly once, whatever the root is called: a
// root named like a system folder maps that folder's paths too.
TEST_F(RootSwitch, EverySystemPathIsMappedOnce) {
    struct Case {
        const char* root;
        const char* system_path;
        const char* mapped;
    };
    const Case cases[] = {
        {"", "/tmp/update.progress", "/tmp/update.progress"},
        {"/", "/etc/passwd", "/etc/passwd"},
        {"/tmp", "/tmp/update.progress", "/tmp/tmp/update.progress"},
        {"/tmp", "/tmp/lock/lock_vexainfo", "/tmp/tmp/lock/lock_vexainfo"},
        {"/tmp", "/tmp", "/tmp/tmp"},
        {"/tmp", "/etc/passwd", "/tmp/etc/passwd"},
        {"/tmp/", "/dev/mtd7", "/tmp/dev/mtd7"},
        {"/tmp", "relative/file", "relative/file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " " + c.system_path);
        setenv("VEXA_ROOT", c.root, 1);
        EXPECT_EQ(platform::path(c.system_path), c.mapped);
    }
}

// What the kernel reports (getcwd) is turned back into the appliance's view;
// a path outside the root has no name there.
TEST_F(RootSwitch, KernelPathsTurnBackIntoSystemPaths) {
    vexa::test::TempRoot root;
    const std::string r = root.dir();
    EXPECT_EQ(platform::system_view(r + "/volume1/upd@te"), "/volume1/upd@te");
    EXPECT_EQ(platform::system_view(r), "/");
    EXPECT_EQ(platform::system_view(r + "x/volume1"), std::nullopt);
    EXPECT_EQ(platform::system_view("/elsewhere"), std::nullopt);
    EXPECT_EQ(platform::system_view("relative"), std::nullopt);
    EXPECT_EQ(platform::path(*platform::system_view(r + "/tmp/x")), r + "/tmp/x");
    unsetenv("VEXA_ROOT");
    EXPECT_EQ(platform::system_view("/volume1/upd@te"), "/volume1/upd@te");
}

// Puts SIGCHLD back as it was at the end of a test.
class ChildSignal {
public:
    explicit ChildSignal(void (*handler)(int), int flags = 0) {
        struct sigaction set {};
        set.sa_handler = handler;
        set.sa_flags = flags;
        sigemptyset(&set.sa_mask);
        sigaction(SIGCHLD, &set, &saved_);
    }
    ~ChildSignal() { sigaction(SIGCHLD, &saved_, nullptr); }

private:
    struct sigaction saved_ {};
};

TEST(Runner, StatusesSurviveACallerThatIgnoresChildren) {
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGCHLD ignored" : "SIGCHLD default");
        const ChildSignal signal(ignored ? SIG_IGN : SIG_DFL);
        EXPECT_EQ(platform::exit_code(platform::run({"/bin/sh", "-c", "exit 3"})), 3);
        EXPECT_EQ(platform::exit_code(platform::run_shell("exit 4")), 4);
        std::string out;
        EXPECT_EQ(platform::exit_code(platform::run({"sh", "-c", "echo hello; exit 0"}, &out)), 0);
        EXPECT_EQ(out, "hello\n");
        // The program's own children are waitable: SIGCHLD is at its default there.
        EXPECT_EQ(platform::exit_code(platform::run_shell("sh -c 'exit 6'; exit $?")), 6);
        struct sigaction after {};
        sigaction(SIGCHLD, nullptr, &after);
        EXPECT_EQ(after.sa_handler, ignored ? SIG_IGN : SIG_DFL);
    }
}

TEST(Runner, FailuresAreToldApart) {
    EXPECT_EQ(platform::exit_code(platform::run_shell("kill -KILL $$")), -1);
    EXPECT_EQ(platform::exit_code(platform::run({"/no/such/program"})), 127);
    EXPECT_EQ(platform::exit_code(platform::run({"no-such-program-anywhere"})), 127);
    EXPECT_EQ(platform::run({}), -1);
    std::string out;
    EXPECT_EQ(platform::exit_code(platform::run({"sh", "-c", "printf 0123456789"}, &out, 4)), 0);
    EXPECT_EQ(out, "0123");
}

// Only the standard streams reach a program: a descriptor the caller left
// open without close-on-exec (a lock file, a device) stays behind.
TEST(Runner, OnlyTheStandardStreamsReachTheProgram) {
    const int leaked = open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
    ASSERT_GE(leaked, 3);
    std::string out;
    ASSERT_EQ(platform::exit_code(platform::run({"sh", "-c", "ls /proc/$$/fd"}, &out)), 0);
    close(leaked);
    EXPECT_EQ(out, "0\n1\n2\n") << out;
}

TEST(Runner, ShellCommandsFindTheRootsProgramsFirst) {
    vexa::test::TempRoot root;
    root.write("/bin/whoami-stand-in", "#!/bin/sh\necho stand-in\n", 0755);
    std::string out;
    platform::Command command;
    command.argv = {"whoami-stand-in"};
    command.output = &out;
    EXPECT_EQ(platform::exit_code(platform::spawn(command)), 0);
    EXPECT_EQ(out, "stand-in\n");
    EXPECT_EQ(platform::exit_code(platform::run_shell("whoami-stand-in > " + root.path("/tmp/said"))), 0);
    EXPECT_EQ(root.read("/tmp/said"), "stand-in\n");
}

TEST(Runner, JoinedShowsTheCommandAsLogged) {
    EXPECT_EQ(platform::joined({"/bin/mv", "-f", "a b", "c"}), "/bin/mv -f a b c");
    EXPECT_EQ(platform::joined({}), "");
}

}  // namespace
