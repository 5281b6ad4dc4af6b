// Edits of the crontab: which line changes, what stays, how the file is
// replaced, and the cron daemon's hang-up signal after a change.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "schedule_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using vexa::test::CronDaemon;
using vexa::test::kCrontabHead;
using vexa::test::kLocalBackup;
using vexa::test::schedule;
using vexa::test::ScheduleTest;

// The line set_daily writes: minute 30, hour 2, any day, month and weekday, run as root, the local
// backup command, with tab-separated fields.
constexpr const char* kDaily = "30\t2\t*\t*\t*\troot\t/usr/vexa/bin/vexalocalbkp";

// The rows below show these schedule values produce kDaily; the function can stand as a row's
// edit.
int set_daily() {
    const VEXASCHEDULE s = schedule(127, 2, 0, 2, 30);
    return VEXAScheduleSet(&s);
}

TEST_F(ScheduleTest, SetEditsOnlyTheLineOfItsCommand) {
    const std::string head = kCrontabHead;
    const std::string old_line = "15\t3\t*\t*\t1\troot\t/usr/vexa/bin/vexalocalbkp";
    const std::string other = "0\t4\t*\t*\t*\troot\t/usr/vexa/bin/other";
    // A line over 127 characters must still match as one line, and the row checks that its tail
    // does not survive as a line of its own.
    const std::string long_line = "0\t4\t*\t*\t*\troot\t/usr/vexa/bin/vexalocalbkp " + std::string(150, 'x');
    struct Row {
        const char* name;
        std::string before, after;
    };
    // The first matching line is replaced where it stands, and later duplicates stay. With no
    // match the line is appended, after a line feed if the file lacks a final one. A commented-out
    // job never matches, and a missing final line feed after the replaced line is kept.
    const Row rows[] = {
        {"replaced where it stands", head + old_line + "\n" + other + "\n", head + kDaily + "\n" + other + "\n"},
        {"a last line without line feed kept so", head + old_line + "\n" + other, head + kDaily + "\n" + other},
        {"only the first line holding the command", head + old_line + "\n" + old_line + "\n",
         head + kDaily + "\n" + old_line + "\n"},
        {"a line longer than 127 characters replaced, not doubled", head + long_line + "\n" + other + "\n",
         head + kDaily + "\n" + other + "\n"},
        {"appended at the end", head + other + "\n", head + other + "\n" + kDaily + "\n"},
        {"appended on a line of its own", head + other, head + other + "\n" + kDaily + "\n"},
        {"appended after trailing comments", head + other + "\n# end\n", head + other + "\n# end\n" + kDaily + "\n"},
        {"a commented-out job is no line of the command", head + "#" + old_line + "\n",
         head + "#" + old_line + "\n" + kDaily + "\n"},
        {"appended to an empty crontab", "", std::string(kDaily) + "\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        crontab(row.before);
        // On failure the error code is printed in hex, the form the log messages use.
        ASSERT_EQ(set_daily(), 0) << std::hex << VLIBErrGet();
        EXPECT_EQ(crontab(), row.after);
    }
}

TEST_F(ScheduleTest, RemoveDeletesTheOneLineOfItsCommand) {
    const std::string head = kCrontabHead;
    const std::string job = "15\t3\t*\t*\t1\troot\t/usr/vexa/bin/vexalocalbkp -a \"MyBackupSet\"";
    struct Row {
        const char* name;
        std::string before, after;
    };
    // Removal drops only the first matching line, keeps comments holding the command, and changes
    // nothing when no line matches.
    const Row rows[] = {
        {"the line of the command", head + job + "\n# end\n", head + "# end\n"},
        {"the first of two", head + job + "\n" + job + "\n", head + job + "\n"},
        {"no line: nothing changes", head, head},
        {"a comment holding the command stays", head + "#" + job + "\n", head + "#" + job + "\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        crontab(row.before);
        ASSERT_EQ(VEXAScheduleRemove(kLocalBackup), 0) << std::hex << VLIBErrGet();
        EXPECT_EQ(crontab(), row.after);
    }

    // With no crontab, removal succeeds and must not create an empty file.
    fs::remove(root.path(SZF_CRONTAB));
    EXPECT_EQ(VEXAScheduleRemove(kLocalBackup), 0) << "no crontab";
    EXPECT_FALSE(root.exists(SZF_CRONTAB)) << "a removal creates no crontab";
}

TEST_F(ScheduleTest, CommandsAndLinesThatCannotStandInACrontabAreRefused) {
    const std::string before = std::string(kCrontabHead) + kDaily + "\n";
    crontab(before);
    struct Row {
        const char* name;
        std::function<int()> call;
    };
    // Each refusal sets ERR_BAD_PARAMETERS and leaves the file as it was. The refused inputs are a
    // null, empty or blank command, a line feed in the command, or a new line holding a line feed,
    // carriage return or other control byte, each of which would add or split crontab lines.
    const Row rows[] = {
        {"remove: no command", [] { return VEXAScheduleRemove(nullptr); }},
        {"remove: empty command (it would match the first job)", [] { return VEXAScheduleRemove(""); }},
        {"remove: blank command", [] { return VEXAScheduleRemove(" "); }},
        {"remove: line feed", [] { return VEXAScheduleRemove("vexalocalbkp\n"); }},
        {"update: no command", [] { return VEXACrontabUpdate(nullptr, kDaily); }},
        {"update: empty command", [] { return VEXACrontabUpdate("", kDaily); }},
        {"update: line feed in line",
         [] { return VEXACrontabUpdate(kLocalBackup, "0\t1\t*\t*\t*\troot\t/bin/x\n* * * * * root /bin/sh"); }},
        {"update: carriage return in line",
         [] { return VEXACrontabUpdate(kLocalBackup, "0\t1\t*\t*\t*\troot\t/x\r"); }},
        {"update: control byte in line", [] { return VEXACrontabUpdate(kLocalBackup, "0\t1\t*\t*\t*\troot\t/x\x01"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
        EXPECT_EQ(crontab(), before);
    }
}

TEST_F(ScheduleTest, EditsReplaceTheFileWholeAndKeepOwnerAndMode) {
    const std::string file = root.path(SZF_CRONTAB);
    const std::string old_view = root.path("/etc/old-crontab");
    struct Row {
        const char* name;
        std::string before;
        std::function<int()> edit;
    };
    const Row rows[] = {
        {"append", kCrontabHead, set_daily},
        {"replace", std::string(kCrontabHead) + kDaily + "\n",
         [] {
             const VEXASCHEDULE s = schedule(1, 5, 0, 5, 0);
             return VEXAScheduleSet(&s);
         }},
        {"remove", std::string(kCrontabHead) + kDaily + "\n", [] { return VEXAScheduleRemove(kLocalBackup); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        crontab(row.before);
        // Owner 12:34 and mode 0600 differ from the defaults, so finding them after the edit shows
        // the new file took them over.
        ASSERT_EQ(chown(file.c_str(), 12, 34), 0);
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
        fs::remove(old_view);
        // The hard link keeps the old file in view. Because it must still show row.before after
        // the edit, the edit installed a new file rather than writing in place.
        ASSERT_EQ(link(file.c_str(), old_view.c_str()), 0);

        ASSERT_EQ(row.edit(), 0) << std::hex << VLIBErrGet();
        EXPECT_NE(crontab(), row.before);
        EXPECT_EQ(root.read("/etc/old-crontab"), row.before) << "the old file was written in place";
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(info.st_uid, 12u);
        EXPECT_EQ(info.st_gid, 34u);
        // No file whose name starts with "crontab." may remain in /etc after a successful edit.
        for (const auto& entry : fs::directory_iterator(root.path("/etc"))) {
            EXPECT_EQ(entry.path().filename().string().rfind("crontab.", 0), std::string::npos)
                << "left behind: " << entry.path();
        }
    }
}

TEST_F(ScheduleTest, FailedEditsAreReportedAndLogged) {
    // With a directory in the crontab's place, both edits fail. Each logs the failing step with
    // its code and then a summary from the public call, and the directory is left as it was.
    fs::remove(root.path(SZF_CRONTAB));
    fs::create_directories(root.path(SZF_CRONTAB));
    EXPECT_EQ(set_daily(), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_READ_FAILED);  // a directory opens but cannot be read
    EXPECT_TRUE(logged("VEXACrontabUpdate (")) << root.syslog();
    EXPECT_TRUE(logged(") Failed to get line in crontab (0xa00)\n")) << root.syslog();
    EXPECT_TRUE(logged("): fail to set the schedule to /etc/crontab\n")) << root.syslog();

    EXPECT_EQ(VEXAScheduleRemove(kLocalBackup), -1);
    EXPECT_TRUE(logged(") Failed to remove line in crontab (0xa00)\n")) << root.syslog();
    EXPECT_TRUE(logged("VEXAScheduleRemove(")) << root.syslog();
    EXPECT_TRUE(logged("): fail to remove schedule to /etc/crontab\n")) << root.syslog();
    EXPECT_TRUE(fs::is_directory(root.path(SZF_CRONTAB)));
}

TEST_F(ScheduleTest, EveryChangeHangsUpTheCronDaemon) {
    const std::string with_job = std::string(kCrontabHead) + kDaily + "\n";
    struct Row {
        const char* name;
        std::string before;
        std::function<int()> edit;
        int signal;  // 0: none sent
    };
    const Row rows[] = {
        {"append", kCrontabHead, set_daily, SIGHUP},
        {"replace", with_job, set_daily, SIGHUP},
        {"remove", with_job, [] { return VEXAScheduleRemove(kLocalBackup); }, SIGHUP},
        {"remove of a missing line changes nothing", kCrontabHead, [] { return VEXAScheduleRemove(kLocalBackup); }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        crontab(row.before);
        CronDaemon crond;
        // The pid file names the CronDaemon process, so any hang-up the edit sends reaches it.
        root.write(SZF_CROND_PID, std::to_string(crond.pid()) + "\n");
        EXPECT_EQ(row.edit(), 0);
        // The wait is kept short when no signal is expected, since then the whole wait always runs
        // out.
        EXPECT_EQ(crond.ended_by(row.signal ? 1000 : 100), row.signal);
    }
    // Neither a delivered hang-up nor a removal that sends none logs anything.
    EXPECT_EQ(root.syslog(), "");
}

TEST_F(ScheduleTest, PidFileThatNamesNoDaemonOnlyCostsTheSignal) {
    EXPECT_EQ(set_daily(), 0) << "no pid file";
    // A child that has exited and been reaped leaves a pid with no process behind it.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    root.write(SZF_CROND_PID, std::to_string(gone) + "\n");
    EXPECT_EQ(set_daily(), 0) << "daemon already gone";
    EXPECT_EQ(root.syslog(), "") << "neither is a failure";

    // Pid 0 or a negative one would signal the caller's whole process group:
    // run the rows in a child leading a group of its own, which such a signal
    // would end.
    const char* damaged[] = {"", "abc", "12abc", "0", "-7", "99999999999999999999"};
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        for (const char* text : damaged) {
            root.write(SZF_CROND_PID, text);
            // Exit 10 marks a failed call. Each remove finds the line the previous set wrote, so
            // both calls change the file and try to signal.
            if (VEXAScheduleRemove(kLocalBackup) != 0 || set_daily() != 0) _exit(10);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A WIFEXITED failure means a signal ended the child, as one sent to its process group would.
    ASSERT_TRUE(WIFEXITED(status)) << "signalled: " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log_text = root.syslog();
    const std::string no_hup = ") Failed to hup crond\n";
    size_t count = 0;
    for (size_t at = log_text.find(no_hup); at != std::string::npos; at = log_text.find(no_hup, at + 1)) {
        ++count;
    }
    // Each of the 6 damaged texts costs two signal attempts, remove then set, each logging once,
    // so 12 lines are expected.
    EXPECT_EQ(count, 2 * std::size(damaged)) << log_text;
}

}  // namespace
