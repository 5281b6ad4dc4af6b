/*
 * Runs VLIBProcExec on shell scripts written into a temporary root and checks its contract. The
 * child's exit status comes back unchanged, a program that cannot start gives 255, and a child
 * killed by a signal gives -1 with ERR_EXEC_FAILED. At most four arguments pass, and the list ends
 * at the first null. Further cases read the child's surroundings through /proc, and check that the
 * caller's SIGCHLD setting, buffered output and lock survive the call.
 */
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "temp_root.hpp"
#include "vexa/error.h"
#include "vexa/lock.h"
#include "vexa/proc.h"

namespace {

class ProcExecTest : public testing::Test {
protected:
    // A shell script in the test root; returns its system path.
    std::string script(const std::string& name, const std::string& body) {
        const std::string system_path = "/bin/" + name;
        // The shebang line is prepended, and mode 0755 makes the script runnable. The returned
        // path is the form VLIBProcExec is given, not the host path that root.path returns.
        root.write(system_path, "#!/bin/sh\n" + body + "\n", 0755);
        return system_path;
    }

    vexa::test::TempRoot root;
};

TEST_F(ProcExecTest, ExitStatusIsPassedOn) {
    struct Case {
        const char* body;
        int expected;
    };
    // 254 is the highest status expected to come through, since 255 is what a program that cannot
    // run yields.
    const Case cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 254", 254}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(VLIBProcExec(script("status", c.body).c_str(), nullptr), c.expected);
    }
}

TEST_F(ProcExecTest, ProgramThatCannotRunExitsWith255) {
    EXPECT_EQ(VLIBProcExec("/bin/no-such-program", nullptr), 255);
    root.write("/bin/not-executable", "#!/bin/sh\nexit 0\n", 0644);
    EXPECT_EQ(VLIBProcExec("/bin/not-executable", nullptr), 255);
    // The path is used as given, never searched.
    EXPECT_EQ(VLIBProcExec("true", nullptr), 255);
}

TEST_F(ProcExecTest, FailedExecDoesNotFlushTheCallersBuffersAgain) {
    const std::string file = root.path("/tmp/buffered");
    FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    // Full buffering keeps "once\n" in the caller's stdio buffer across the call. A forked child
    // that failed exec and flushed its copy on the way out would make the file read
    // "once\nonce\n".
    setvbuf(out, nullptr, _IOFBF, 4096);
    std::fputs("once\n", out);
    EXPECT_EQ(VLIBProcExec("/bin/no-such-program", nullptr), 255);
    std::fclose(out);
    EXPECT_EQ(root.read("/tmp/buffered"), "once\n");
}

TEST_F(ProcExecTest, ChildKilledBySignalFails) {
    // Cleared first, so ERR_EXEC_FAILED below can only come from this call.
    VLIBErrSet(0, nullptr, 0);
    // kill -KILL $$ ends the shell by a signal, which leaves no exit status to pass on.
    EXPECT_EQ(VLIBProcExec(script("killed", "kill -KILL $$").c_str(), nullptr), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_EXEC_FAILED);
}

TEST_F(ProcExecTest, ArgumentsEndAtTheFirstNullAndAreAtMostFour) {
    const std::string out = root.path("/tmp/args");
    // The environment is empty, so the output file is named by argument 1.
    const std::string body = "out=$1; shift; printf '[%s]' \"$@\" > \"$out\"";
    const std::string args = script("args", body);
    // Four arguments go in. The space in "a b" and the empty string each arrive as one argument,
    // which the brackets make visible.
    EXPECT_EQ(VLIBProcExec(args.c_str(), out.c_str(), "a b", "", "c", nullptr), 0);
    EXPECT_EQ(root.read("/tmp/args"), "[a b][][c]");
    // The null second argument ends the list, so "ignored" never reaches the script.
    EXPECT_EQ(VLIBProcExec(args.c_str(), out.c_str(), "x", nullptr, "ignored", nullptr), 0);
    EXPECT_EQ(root.read("/tmp/args"), "[x]");
    EXPECT_EQ(VLIBProcExec(args.c_str(), out.c_str(), "1", "2", "3", "not passed"), 0);
    EXPECT_EQ(root.read("/tmp/args"), "[1][2][3]");
}

TEST_F(ProcExecTest, ChildIsDetachedWithAnEmptyEnvironmentAndNoInput) {
    const std::string out = root.path("/tmp/child");
    // The report gathers the child's environ with NULs turned to spaces, its working directory,
    // what cat reads on stdin, and the target of descriptor 2. It also records its session id
    // (field 6 of /proc/$$/stat) beside its pid, and how many open descriptors link to names
    // containing lock_.
    const std::string prog = script("probe",
                                    "out=$1\n"
                                    "{\n"
                                    "  printf 'env=[%s]\\n' \"$(tr '\\0' ' ' < /proc/$$/environ)\"\n"
                                    "  printf 'cwd=%s\\n' \"$(pwd)\"\n"
                                    "  printf 'stdin=[%s]\\n' \"$(cat)\"\n"
                                    "  printf 'stderr=%s\\n' \"$(readlink /proc/$$/fd/2)\"\n"
                                    "  printf 'leader=%s\\n' \"$(cut -d' ' -f6 /proc/$$/stat)\"\n"
                                    "  printf 'pid=%s\\n' $$\n"
                                    "  printf 'lockfds=%s\\n' \"$(ls -l /proc/$$/fd | grep -c lock_)\"\n"
                                    "} > \"$out\"");
    ASSERT_EQ(VLIBFileLock(LK_VEXAINFO | LOCK_EX | LOCK_NB, 0), 0);
    // Set only for the duration of the call, so env=[] shows the child inherits none of the
    // caller's environment.
    setenv("SHOULD_NOT_PASS", "1", 1);
    EXPECT_EQ(VLIBProcExec(prog.c_str(), out.c_str(), nullptr), 0);
    unsetenv("SHOULD_NOT_PASS");

    std::string report = root.read("/tmp/child");
    EXPECT_NE(report.find("env=[]\n"), std::string::npos) << report;
    EXPECT_NE(report.find("cwd=/\n"), std::string::npos) << report;
    EXPECT_NE(report.find("stdin=[]\n"), std::string::npos) << report;
    EXPECT_NE(report.find("stderr=/dev/null\n"), std::string::npos) << report;
    EXPECT_NE(report.find("lockfds=0\n"), std::string::npos) << report;
    // Returns the text between "name=" and the next line feed, so "pid=4321\n" gives "4321".
    const auto field = [&](const std::string& name) {
        const size_t at = report.find(name + "=");
        return report.substr(at + name.size() + 1, report.find('\n', at) - at - name.size() - 1);
    };
    EXPECT_EQ(field("leader"), field("pid"));  // a session of its own

    // The child did not release the lock the caller holds.
    const pid_t other = fork();
    // Closing the inherited lock files first makes this attempt use descriptors of its own. Exit 1
    // means the shared non-blocking lock was refused, which shows the caller's exclusive lock
    // outlived the child's run.
    if (other == 0) {
        VLIBFileCloseLockFiles();
        _exit(VLIBFileLock(LK_VEXAINFO | LOCK_SH | LOCK_NB, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(other, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    VLIBFileUnlock(LK_VEXAINFO);
}

// A caller that lets the kernel reap its children still gets the exit status,
// and keeps its own setting.
TEST_F(ProcExecTest, CallersThatDoNotWaitForChildrenStillGetTheStatus) {
    struct Case {
        const char* what;
        void (*handler)(int);
        int flags;
    };
    const Case cases[] = {
        {"SA_NOCLDWAIT", SIG_DFL, SA_NOCLDWAIT},
        {"SIG_IGN", SIG_IGN, 0},
    };
    const std::string prog = script("seven", "exit 7");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct sigaction set {};
        set.sa_handler = c.handler;
        set.sa_flags = c.flags;
        sigemptyset(&set.sa_mask);
        struct sigaction saved {};
        ASSERT_EQ(sigaction(SIGCHLD, &set, &saved), 0);
        EXPECT_EQ(VLIBProcExec(prog.c_str(), nullptr), 7);
        struct sigaction after {};
        // Read back before the saved setting is restored, so the checks see what VLIBProcExec left
        // in place.
        sigaction(SIGCHLD, nullptr, &after);
        sigaction(SIGCHLD, &saved, nullptr);
        EXPECT_EQ(after.sa_handler, c.handler);
        EXPECT_EQ(after.sa_flags & SA_NOCLDWAIT, c.flags & SA_NOCLDWAIT);
    }
}

TEST_F(ProcExecTest, WaitResumesAfterAnInterruptingSignal) {
    struct sigaction on_alarm {};
    on_alarm.sa_handler = [](int) {};
    sigemptyset(&on_alarm.sa_mask);
    on_alarm.sa_flags = 0;  // no SA_RESTART: waitpid fails with EINTR
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGALRM, &on_alarm, &saved), 0);
    itimerval timer{};
    timer.it_value.tv_usec = 100000;
    // Only it_value is set, so SIGALRM fires once, about 100 ms in, while the call waits on the
    // one-second script.
    setitimer(ITIMER_REAL, &timer, nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VLIBProcExec(script("slow", "sleep 1; exit 5").c_str(), nullptr), 5);
    // At least 900 ms shows the wait resumed after the interruption instead of returning early,
    // and status 5 shows the child was still collected.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    sigaction(SIGALRM, &saved, nullptr);
}

TEST_F(ProcExecTest, NullProgramIsRefused) {
    EXPECT_EQ(VLIBProcExec(nullptr), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
}

}  // namespace
