// Schedules as crontab lines: every form a record is written in, every form a
// line is read back from, and the records and lines that are refused.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "schedule_fixture.hpp"

namespace {

using vexa::test::kCrontabHead;
using vexa::test::kLocalBackup;
using vexa::test::schedule;
using vexa::test::ScheduleTest;

// Compares each schedule field separately, runsPerDay and the command text included, so a failure
// names the field that differs instead of reporting one mismatch for the whole record.
void expect_times(const VEXASCHEDULE& got, const VEXASCHEDULE& want) {
    EXPECT_EQ(got.weekdays, want.weekdays);
    EXPECT_EQ(got.hour, want.hour);
    EXPECT_EQ(got.interval, want.interval);
    EXPECT_EQ(got.lastHour, want.lastHour);
    EXPECT_EQ(got.minute, want.minute);
    EXPECT_EQ(got.runsPerDay, want.runsPerDay);
    EXPECT_STREQ(got.szCommand, want.szCommand);
}

// Each row pairs a record with the exact line VEXAScheduleSet must append after the kept crontab
// head. Weekday bit 0 is Sunday (field 0) and bit 6 is Saturday (field 6); a mask of 127 sets all
// seven bits and is written as "*".
TEST_F(ScheduleTest, SetWritesEachScheduleForm) {
    struct Row {
        const char* name;
        VEXASCHEDULE record;
        const char* line;
    };
    // Rows cover the edge cases of writing. Mask 255 drops bit 7 and lists the seven days instead
    // of "*", and 128+2 keeps only Monday. A range with interval 0, or an interval over a one-hour
    // range, collapses to the first hour alone, while interval 1 over 0-23 keeps the
    // range-with-step form.
    const Row rows[] = {
        {"every day", schedule(127, 2, 0, 2, 30), "30\t2\t*\t*\t*\troot\t/usr/vexa/bin/vexalocalbkp"},
        {"Sunday and Tuesday, 8 to 20 every 4 hours", schedule(1 + 4, 8, 4, 20, 0),
         "0\t8-20/4\t*\t*\t0,2\troot\t/usr/vexa/bin/vexalocalbkp"},
        {"Saturday alone", schedule(64, 23, 0, 23, 59), "59\t23\t*\t*\t6\troot\t/usr/vexa/bin/vexalocalbkp"},
        {"mask 255: the seven days, no eighth", schedule(255, 1, 0, 1, 5),
         "5\t1\t*\t*\t0,1,2,3,4,5,6\troot\t/usr/vexa/bin/vexalocalbkp"},
        {"a bit above the week names no day", schedule(128 + 2, 1, 0, 1, 5),
         "5\t1\t*\t*\t1\troot\t/usr/vexa/bin/vexalocalbkp"},
        {"range without interval: first hour alone", schedule(127, 8, 0, 20, 10),
         "10\t8\t*\t*\t*\troot\t/usr/vexa/bin/vexalocalbkp"},
        {"interval within one hour: that hour alone", schedule(127, 5, 3, 5, 10),
         "10\t5\t*\t*\t*\troot\t/usr/vexa/bin/vexalocalbkp"},
        {"whole day every hour", schedule(127, 0, 1, 23, 0), "0\t0-23/1\t*\t*\t*\troot\t/usr/vexa/bin/vexalocalbkp"},
        {"command with arguments", schedule(2 + 8 + 32, 3, 0, 3, 0, "/usr/vexa/bin/vexalocalbkp -a \"MyBackupSet\""),
         "0\t3\t*\t*\t1,3,5\troot\t/usr/vexa/bin/vexalocalbkp -a \"MyBackupSet\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The crontab is reset for every row so each expected result is the head plus exactly one
        // line; otherwise a row would start from the previous row's line.
        crontab(kCrontabHead);
        // On failure the library error code is printed in hex, so the message shows which refusal
        // was hit.
        ASSERT_EQ(VEXAScheduleSet(&row.record), 0) << std::hex << VLIBErrGet();
        EXPECT_EQ(crontab(), std::string(kCrontabHead) + row.line + "\n");
    }
}

// Rows go the other way, from a crontab line to a record. runsPerDay counts the hours the range
// reaches. For example, 8-20/4 gives 8, 12, 16, 20, so 4, and 9-17/3 gives 9, 12, 15, so 3,
// because 17 is not on a step. A single hour or a step of 0 gives 1.
TEST_F(ScheduleTest, GetReadsEachScheduleForm) {
    struct Row {
        const char* name;
        const char* line;
        VEXASCHEDULE want;  // runsPerDay set below
        int runs;
    };
    // Weekday reading is lenient. 7 and numbers outside the week such as 9 are skipped, a repeated
    // day sets its bit once, empty list parts are dropped, and seven listed days read back as 127.
    // Runs of spaces or tabs separate fields, and a trailing carriage return is not kept in the
    // command.
    const Row rows[] = {
        {"every day", "30\t2\t*\t*\t*\troot\t/usr/vexa/bin/vexalocalbkp", schedule(127, 2, 0, 2, 30), 1},
        {"range with interval", "0\t8-20/4\t*\t*\t0,2\troot\t/usr/vexa/bin/vexalocalbkp", schedule(5, 8, 4, 20, 0), 4},
        {"uneven range", "15\t9-17/3\t*\t*\t1,2,3,4,5\troot\t/usr/vexa/bin/vexalocalbkp", schedule(62, 9, 3, 17, 15),
         3},
        {"interval 0 in a range", "0\t8-20/0\t*\t*\t*\troot\t/usr/vexa/bin/vexalocalbkp", schedule(127, 8, 0, 20, 0),
         1},
        {"all seven days listed", "0\t1\t*\t*\t0,1,2,3,4,5,6\troot\t/usr/vexa/bin/vexalocalbkp",
         schedule(127, 1, 0, 1, 0), 1},
        {"day 7 passed over", "0\t1\t*\t*\t1,7\troot\t/usr/vexa/bin/vexalocalbkp", schedule(2, 1, 0, 1, 0), 1},
        {"repeated day counts once", "0\t1\t*\t*\t1,1,3\troot\t/usr/vexa/bin/vexalocalbkp", schedule(2 + 8, 1, 0, 1, 0),
         1},
        {"day out of the week passed over", "0\t1\t*\t*\t9,2\troot\t/usr/vexa/bin/vexalocalbkp",
         schedule(4, 1, 0, 1, 0), 1},
        {"empty parts dropped", "0\t1\t*\t*\t,3,,\troot\t/usr/vexa/bin/vexalocalbkp", schedule(8, 1, 0, 1, 0), 1},
        {"two-digit hour with zero", "7\t07\t*\t*\t*\troot\t/usr/vexa/bin/vexalocalbkp", schedule(127, 7, 0, 7, 7), 1},
        {"spaces between fields, carriage return at the end",
         "45 22  *\t* 6 root  /usr/vexa/bin/vexalocalbkp -a \"My Set\"\r",
         schedule(64, 22, 0, 22, 45, "/usr/vexa/bin/vexalocalbkp -a \"My Set\""), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        crontab(std::string(kCrontabHead) + row.line + "\n");
        VEXASCHEDULE got{};
        // Get returns 1 when a line for the command was found and parsed; the head's log-rotation
        // line names another command and is passed over.
        ASSERT_EQ(VEXAScheduleGet(kLocalBackup, &got), 1) << std::hex << VLIBErrGet();
        // The row's record is copied so runsPerDay can be filled in from the row's separate count.
        VEXASCHEDULE want = row.want;
        want.runsPerDay = row.runs;
        expect_times(got, want);
    }
    // A skipped weekday such as 9 is not an error but is logged. The function name and the message
    // are matched separately rather than as one exact log line.
    EXPECT_TRUE(logged("VEXAScheduleGet(")) << root.syslog();
    EXPECT_TRUE(logged("): wday field exceeded. : 9\n")) << root.syslog();
}

// A record written by Set and read by Get comes back normalised. Mask 255 returns as 127, and a
// range without an interval returns with lastHour equal to hour, so 8 to 20 becomes 8 to 8. With
// interval 2 from 4 to 10, the hours 4, 6, 8 and 10 give runsPerDay 4.
TEST_F(ScheduleTest, WhatIsSetReadsBack) {
    struct Row {
        const char* name;
        VEXASCHEDULE set;
        VEXASCHEDULE back;  // runsPerDay set below
        int runs;
    };
    const char* with_arguments = "/usr/vexa/bin/vexalocalbkp -a \"MyBackupSet\"";
    const Row rows[] = {
        {"daily", schedule(127, 2, 0, 2, 30), schedule(127, 2, 0, 2, 30), 1},
        {"every 4 hours on two days", schedule(5, 8, 4, 20, 0), schedule(5, 8, 4, 20, 0), 4},
        {"mask 255 reads back as every day", schedule(255, 6, 0, 6, 1), schedule(127, 6, 0, 6, 1), 1},
        {"range without interval keeps the first hour", schedule(1, 8, 0, 20, 0), schedule(1, 8, 0, 8, 0), 1},
        {"the whole command, arguments included", schedule(127, 4, 2, 10, 15, with_arguments),
         schedule(127, 4, 2, 10, 15, with_arguments), 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        crontab(kCrontabHead);
        ASSERT_EQ(VEXAScheduleSet(&row.set), 0);
        VEXASCHEDULE got{};
        // The lookup uses the record's whole command, arguments included, so the full command text
        // is what must match the written line.
        ASSERT_EQ(VEXAScheduleGet(row.set.szCommand, &got), 1);
        VEXASCHEDULE want = row.back;
        want.runsPerDay = row.runs;
        expect_times(got, want);
        // Written again as read, it reads back the same.
        ASSERT_EQ(VEXAScheduleSet(&got), 0);
        VEXASCHEDULE again{};
        ASSERT_EQ(VEXAScheduleGet(row.set.szCommand, &again), 1);
        // A record read back is already normalised, so writing and reading it a second time must
        // not change it again; this catches any normalisation that is not idempotent.
        expect_times(again, want);
    }
}

// Each malformed line must make Get return -1 with ERR_BAD_FORMAT, leave the caller's record
// unchanged byte for byte, and log the refused field. The hour field accepts only a number of one
// or two digits, or first-last/step with all three numbers present.
TEST_F(ScheduleTest, GetRefusesLinesThatAreNoSchedule) {
    struct Row {
        const char* name;
        const char* line;
        const char* message;
    };
    // Format errors log the raw field. Out-of-range values such as hour 24, step 24 or a range
    // running backwards log "exceeded" with an empty value. A day of month, a non-numeric minute
    // or too few fields are logged as an empty wday or hours field, and a user other than root as
    // a wrong user or command.
    const Row rows[] = {
        {"three-digit hour", "0\t123\t*\t*\t*\troot\tCMD", "): hour field format error. : 123\n"},
        {"range without interval", "0\t8-20/\t*\t*\t*\troot\tCMD", "): hour field format error. : 8-20/\n"},
        {"range with a word for interval", "0\t8-20/x\t*\t*\t*\troot\tCMD", "): hour field format error. : 8-20/x\n"},
        {"range without first hour", "0\t-20/4\t*\t*\t*\troot\tCMD", "): hour field format error. : -20/4\n"},
        {"range with trailing text", "0\t8-20/4x\t*\t*\t*\troot\tCMD", "): hour field format error. : 8-20/4x\n"},
        {"range without step", "0\t8-20\t*\t*\t*\troot\tCMD", "): hour field format error. : 8-20\n"},
        {"every hour", "0\t*\t*\t*\t*\troot\tCMD", "): hour field format error. : *\n"},
        {"hour list", "0\t1,2\t*\t*\t*\troot\tCMD", "): hour field format error. : 1,2\n"},
        {"hour 24", "0\t24\t*\t*\t*\troot\tCMD", "): hour field exceeded. : \n"},
        {"last hour 24", "0\t8-24/4\t*\t*\t*\troot\tCMD", "): hour field exceeded. : \n"},
        {"interval 24", "0\t8-20/24\t*\t*\t*\troot\tCMD", "): hour field exceeded. : \n"},
        {"range running backwards", "0\t20-8/4\t*\t*\t*\troot\tCMD", "): hour field exceeded. : \n"},
        {"hour field too long", "0\t1-2/3000000000000000000\t*\t*\t*\troot\tCMD",
         "): hour field format error. : 1-2/3000000000000000000\n"},
        {"weekday field too long", "0\t1\t*\t*\t0,1,2,3,4,5,6,0,1,2,3\troot\tCMD",
         "): wday field format error. : 0,1,2,3,4,5,6,0,1,2,3\n"},
        {"day of month set", "0\t1\t15\t*\t*\troot\tCMD", "): wday or hours field from /etc/crontab is empty \n"},
        {"minute not a number", "*/5\t1\t*\t*\t*\troot\tCMD", "): wday or hours field from /etc/crontab is empty \n"},
        {"fields missing", "0\t1 CMD", "): wday or hours field from /etc/crontab is empty \n"},
        {"another user", "0\t1\t*\t*\t*\tadmin\tCMD", "): user or command field from /etc/crontab is wrong. : "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string line = row.line;
        // CMD is replaced by the backup command so the line names the command Get searches for;
        // the line is then refused because of its fields rather than passed over.
        line.replace(line.find("CMD"), 3, kLocalBackup);
        crontab(std::string(kCrontabHead) + line + "\n");
        // The record is prefilled with distinct nonzero values and runsPerDay 8, so any partial
        // write by a failing Get shows up in the memcmp; a zeroed record could hide writes of
        // zero.
        VEXASCHEDULE got = schedule(3, 4, 5, 6, 7, "kept");
        got.runsPerDay = 8;
        const VEXASCHEDULE before = got;
        EXPECT_EQ(VEXAScheduleGet(kLocalBackup, &got), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_FORMAT);
        // memcmp covers the whole record, including the bytes of szCommand after "kept", which
        // schedule() zeroed.
        EXPECT_EQ(std::memcmp(&got, &before, sizeof got), 0) << "record changed";
        EXPECT_TRUE(logged(row.message)) << root.syslog();
    }
}

// Get has three outcomes here. It returns 0 with ERR_NOT_FOUND when no job line names the command,
// -1 with ERR_BAD_PARAMETERS for an unusable command or a null record, and -1 when a line is too
// long to read.
TEST_F(ScheduleTest, GetFindsNothingOrCannotRead) {
    VEXASCHEDULE got{};
    EXPECT_EQ(VEXAScheduleGet(kLocalBackup, &got), 0) << "no line";
    EXPECT_EQ(VLIBErrGet(), ERR_NOT_FOUND);

    // A line whose minute field begins with '#' is a comment and counts as no match, so Get again
    // returns 0.
    crontab(std::string(kCrontabHead) + "#0\t1\t*\t*\t*\troot\t" + kLocalBackup + "\n");
    EXPECT_EQ(VEXAScheduleGet(kLocalBackup, &got), 0) << "a comment is no job";

    // Null, empty and blank commands, and commands holding a line feed or tab, are each refused as
    // bad parameters; a command with such bytes could not be one command field of a single crontab
    // line.
    for (const char* command : {static_cast<const char*>(nullptr), "", "  ", "a\nb", "a\tb"}) {
        SCOPED_TRACE(command ? command : "(null)");
        EXPECT_EQ(VEXAScheduleGet(command, &got), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(VEXAScheduleGet(kLocalBackup, nullptr), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);

    // The backup path, a space and 1000 more characters push the line past 1023 characters, so Get
    // returns -1 and logs that it could not get the line.
    crontab(std::string(kCrontabHead) + "0\t1\t*\t*\t*\troot\t" + kLocalBackup + " " + std::string(1000, 'x') + "\n");
    EXPECT_EQ(VEXAScheduleGet(kLocalBackup, &got), -1) << "line longer than 1023 characters";
    EXPECT_TRUE(logged("VEXAScheduleGet(")) << root.syslog();
    EXPECT_TRUE(logged("): fail to get schedule line from /etc/crontab\n")) << root.syslog();
}

// Each row spoils one field of an otherwise valid record. Every spoiled record must give -1 with
// ERR_BAD_PARAMETERS and leave the crontab unchanged byte for byte, its /bin/true line included.
TEST_F(ScheduleTest, SetRefusesRecordsOutOfRangeAndLeavesTheCrontab) {
    struct Row {
        const char* name;
        void (*spoil)(VEXASCHEDULE&);
    };
    // A command with any control byte is refused: a line feed would start a crontab line of its
    // own, as the row running a shell every minute shows. An unterminated command, and one long
    // enough to push the line past 1023 bytes, are refused too.
    const Row rows[] = {
        {"no weekday", [](VEXASCHEDULE& s) { s.weekdays = 0; }},
        {"only a bit above the week", [](VEXASCHEDULE& s) { s.weekdays = 128; }},
        {"hour -1", [](VEXASCHEDULE& s) { s.hour = -1; }},
        {"hour 24", [](VEXASCHEDULE& s) { s.hour = s.lastHour = 24; }},
        {"last hour 24", [](VEXASCHEDULE& s) { s.lastHour = 24; }},
        {"last hour before the first", [](VEXASCHEDULE& s) { s.hour = 22, s.lastHour = 3; }},
        {"interval -1", [](VEXASCHEDULE& s) { s.interval = -1; }},
        {"interval 24", [](VEXASCHEDULE& s) { s.interval = 24; }},
        {"minute -1", [](VEXASCHEDULE& s) { s.minute = -1; }},
        {"minute 60", [](VEXASCHEDULE& s) { s.minute = 60; }},
        {"empty command", [](VEXASCHEDULE& s) { s.szCommand[0] = '\0'; }},
        {"blank command", [](VEXASCHEDULE& s) { std::strcpy(s.szCommand, "   "); }},
        {"line feed in command",
         [](VEXASCHEDULE& s) { std::strcpy(s.szCommand, "/bin/true\n* * * * * root /bin/sh"); }},
        {"carriage return in command", [](VEXASCHEDULE& s) { std::strcpy(s.szCommand, "/bin/true\r"); }},
        {"tab in command", [](VEXASCHEDULE& s) { std::strcpy(s.szCommand, "/bin/true\t-x"); }},
        {"escape byte in command", [](VEXASCHEDULE& s) { std::strcpy(s.szCommand, "/bin/true\x1b[2J"); }},
        {"command not terminated", [](VEXASCHEDULE& s) { std::memset(s.szCommand, 'x', sizeof s.szCommand); }},
        {"line longer than 1023 bytes",
         [](VEXASCHEDULE& s) {
             // The command is filled with 'x' up to its last byte and stays terminated, so it is a
             // valid string; the row expects the fields written before it to push the whole line
             // past 1023 bytes.
             std::memset(s.szCommand, 'x', sizeof s.szCommand - 1);
             s.szCommand[sizeof s.szCommand - 1] = '\0';
         }},
    };
    // The crontab already holds a line for /bin/true, so a refused Set that still replaced or
    // removed that line would fail the equality check.
    const std::string crontab_before = std::string(kCrontabHead) + "0\t1\t*\t*\t*\troot\t/bin/true\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        crontab(crontab_before);
        VEXASCHEDULE s = schedule(127, 8, 2, 12, 0, "/bin/true");
        row.spoil(s);
        EXPECT_EQ(VEXAScheduleSet(&s), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
        EXPECT_EQ(crontab(), crontab_before);
    }
    EXPECT_TRUE(logged("VEXAScheduleSet(")) << root.syslog();
    // The refused record is logged as hour, minute, interval, lastHour, then the command. For hour
    // 22, lastHour 3 over the base record, that gives 22,0,2,3,/bin/true.
    EXPECT_TRUE(logged("): time or command error 22,0,2,3,/bin/true\n")) << root.syslog();
    // Control bytes in the command are logged as \x and two hex digits, so the line feed appears
    // as \x0a and the log entry stays on one line.
    EXPECT_TRUE(logged("): time or command error 8,0,2,12,/bin/true\\x0a* * * * * root /bin/sh\n")) << root.syslog();

    EXPECT_EQ(VEXAScheduleSet(nullptr), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_TRUE(logged("VEXAScheduleSet(")) << root.syslog();
    EXPECT_TRUE(logged("): PVEXASCHEDULE is NULL\n")) << root.syslog();
}

TEST_F(ScheduleTest, LongestLineIsWrittenAndReadBack) {
    // 1023 bytes: the most a reader's line buffer holds with its zero.
    const std::string prefix = "0\t1\t*\t*\t*\troot\t";
    // The prefix is 15 bytes, so 1023 - 15 - 5 = 1003 'y's plus "/bin/" make a 1008-byte command
    // and a line of exactly 1023 bytes.
    const std::string command = "/bin/" + std::string(1023 - prefix.size() - 5, 'y');
    const VEXASCHEDULE s = schedule(127, 1, 0, 1, 0, command.c_str());
    ASSERT_EQ(VEXAScheduleSet(&s), 0);
    // The exact comparison shows that the longest allowed command is written whole, without
    // truncation.
    EXPECT_EQ(crontab(), std::string(kCrontabHead) + prefix + command + "\n");
    VEXASCHEDULE got{};
    ASSERT_EQ(VEXAScheduleGet(command.c_str(), &got), 1);
    // got.szCommand is a char array; comparing it with a std::string compares content, not
    // pointers.
    EXPECT_EQ(got.szCommand, command);
}

}  // namespace
