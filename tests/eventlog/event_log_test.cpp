/*
 * Tests the binary event log that VEXALogEventWrite keeps. An event's class picks a file through
 * /etc/vexalog.conf, which is created with defaults when missing. Each file is a ring: a 16-byte
 * header holding start and end offsets, then records, with the whole file capped by the class's
 * _MAX size. The fixture fixes USERNAME, and each check rereads the file through read_event_log
 * and compares offsets and the event ids kept. The tests cover wraps, lowered sizes,
 * VEXALogShrink, unrecognised files, user names, concurrent writers and rewriting the settings.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ring_reader.hpp"
#include "temp_root.hpp"
#include "vexa/error.h"
#include "vexa/log.h"

namespace {

using vexa::test::encode_record;
using vexa::test::EventLog;
using vexa::test::read_event_log;

// The connection log, which is class 3 in the default settings.
constexpr const char* kConnLog = "/var/log/vexaconn.log";
// Recorded as the user of every record unless a test changes USERNAME.
constexpr const char* kUser = "u";

// The settings file as the library writes it when it is missing: seven pairs of file name and
// size, tab-separated with quoted values. Tests compare files against it byte for byte.
const std::string kDefaultConf =
    "syslogfile\t=\t\"/var/log/vexasys.log\"\n"
    "syslogfilesize_MAX\t=\t\"65536\"\n"
    "manlogfile\t=\t\"/var/log/vexaman1.log\"\n"
    "manlogfilesize_MAX\t=\t\"65536\"\n"
    "connlogfile\t=\t\"/var/log/vexaconn.log\"\n"
    "connlogfilesize_MAX\t=\t\"65536\"\n"
    "bkplogfile\t=\t\"/var/log/vexabackup.log\"\n"
    "bkplogfilesize_MAX\t=\t\"65536\"\n"
    "copylogfile\t=\t\"/var/log/vexacopy.log\"\n"
    "copylogfilesize_MAX\t=\t\"65536\"\n"
    "netbkplogfile\t=\t\"/var/log/vexanetbkp.log\"\n"
    "netbkplogfilesize_MAX\t=\t\"65536\"\n"
    "surlogfile\t=\t\"/var/log/vexasur.log\"\n"
    "surlogfilesize_MAX\t=\t\"65536\"\n";

// Each test gets its own TempRoot. The constructor sets USERNAME so records name a known user, and
// the destructor unsets it so it does not carry into later tests.
class EventLogTest : public testing::Test {
protected:
    EventLogTest() { setenv("USERNAME", kUser, 1); }
    ~EventLogTest() override { unsetenv("USERNAME"); }

    // Settings where the connection log (class 3) holds at most max bytes.
    void conf_with_conn_max(const std::string& max) const {
        // The file holds only the class 3 pair, so the size tests depend on no other setting.
        root.write("/etc/vexalog.conf", "connlogfile=\"/var/log/vexaconn.log\"\nconnlogfilesize_MAX=\"" + max + "\"\n");
    }

    // Record bytes without texts: header, program name, user.
    static size_t base_length() { return 24 + std::string(program_invocation_short_name).size() + 1; }

    // Writes event number id to the connection log as a record of length bytes.
    int write_conn(std::uint32_t id, size_t length) const {
        // For a 40-byte record and a 10-character program name, base_length is 35 and the text is
        // 5 bytes. The length must be at least base_length(), or the unsigned subtraction wraps
        // around.
        const std::string text(length - base_length(), 't');
        // The text goes into the first of the four text slots; the other three are null.
        return VEXALogEventWrite(3, 1, static_cast<int>(id), text.c_str(), nullptr, nullptr, nullptr);
    }

    // Rereads and reparses the whole file on each call, so every check sees what is on disk at
    // that moment.
    EventLog conn_log() const { return read_event_log(root.read(kConnLog)); }

    // Event numbers in the order read_event_log returns them, oldest first as the ring tests
    // expect.
    static std::vector<std::uint32_t> ids(const EventLog& log) {
        std::vector<std::uint32_t> out;
        for (const auto& record : log.records) out.push_back(record.event);
        return out;
    }

    vexa::test::TempRoot root;
};

TEST_F(EventLogTest, FirstEventCreatesSettingsAndLog) {
    // The record's time can only be known to lie between this reading and the one after the write.
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    ASSERT_EQ(VEXALogEventWrite(2, 1, 0x11800602, "ftp", "ftp1", "", ""), 0);
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));

    EXPECT_EQ(root.read("/etc/vexalog.conf"), kDefaultConf);
    const std::string file = root.read("/var/log/vexasys.log");
    const EventLog log = read_event_log(file);
    ASSERT_EQ(log.records.size(), 1u);
    const auto& record = log.records[0];
    ASSERT_GE(record.time, before);
    ASSERT_LE(record.time, after);
    const std::string expected =
        encode_record(1, record.time, 0x11800602, program_invocation_short_name, kUser, {"ftp", "ftp1", " ", " "});
    // The header is "VEXA", four zero bytes, a start of 16 and an end just past the single record,
    // each a 4-byte little-endian value, followed by the record itself.
    EXPECT_EQ(file, std::string("VEXA") + std::string(4, '\0') + vexa::test::le_bytes(16, 4) +
                        vexa::test::le_bytes(static_cast<std::uint32_t>(16 + expected.size()), 4) + expected);
    // Searched as a substring because the syslog capture holds other lines too.
    EXPECT_NE(root.syslog().find("VEXALogChangeSize : logfile /var/log/vexaman1.log not existed"), std::string::npos);

    struct stat status {};
    ASSERT_EQ(stat(root.path("/var/log/vexasys.log").c_str(), &status), 0);
    // A newly created log file is readable and writable by its owner only.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(EventLogTest, MissingAndEmptyTexts) {
    root.write("/etc/vexalog.conf", kDefaultConf);
    ASSERT_EQ(VEXALogEventWrite(3, 4, 7, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(VEXALogEventWrite(3, 4, 8, "", "", "", ""), 0);
    ASSERT_EQ(VEXALogEventWrite(3, 4, 9, "a", nullptr, "", "d"), 0);
    const EventLog log = conn_log();
    ASSERT_EQ(log.records.size(), 3u);
    // Null texts are stored empty, while empty texts are stored as a single space.
    const std::vector<std::vector<std::string>> texts = {{"", "", "", ""}, {" ", " ", " ", " "}, {"a", "", " ", "d"}};
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "record " << i);
        const auto& record = log.records[i];
        EXPECT_EQ(record.bytes, encode_record(4, record.time, record.event, program_invocation_short_name, kUser,
                                              texts[i]));
    }
    // A record with four null texts is exactly base_length() bytes, which is the amount write_conn
    // subtracts.
    EXPECT_EQ(log.records[0].bytes.size(), base_length());
    EXPECT_NE(root.syslog().find("6 VEXA : log file /etc/vexalog.conf opened\n"), std::string::npos);
}

// Records of 40 bytes in a ring of 96: the second one wraps, a zero length
// follows the first, and the first is dropped.
TEST_F(EventLogTest, SecondRecordWraps) {
    conf_with_conn_max("96");
    ASSERT_EQ(write_conn(1, 40), 0);
    ASSERT_EQ(write_conn(2, 40), 0);
    const std::string file = root.read(kConnLog);
    const EventLog log = read_event_log(file);
    // The first record takes 16 to 56. The second would need 56 + 40 + 2 = 98 bytes, more than 96,
    // so it goes to 16 to 56 over the first. The two zero bytes at 56 end the file at 58 bytes.
    EXPECT_EQ(log.start, 16u);
    EXPECT_EQ(log.end, 56u);
    EXPECT_EQ(ids(log), std::vector<std::uint32_t>{2});
    EXPECT_EQ(file.substr(56), std::string(2, '\0'));
}

// Expected header offsets and kept event ids after one write.
struct RingStep {
    std::uint32_t start;
    std::uint32_t end;
    std::vector<std::uint32_t> ids;
};

// Records of 40 bytes in a ring of 200, one step per event.
TEST_F(EventLogTest, RingKeepsTheNewestRecords) {
    conf_with_conn_max("200");
    // Events 1 to 4 fill 16 to 176. Event 5 would need 176 + 40 + 2 = 218 > 200 bytes, so it wraps
    // to 16 to 56. Because start must differ from end, record 2 at 56 goes along with record 1,
    // and start becomes 96. After that, each write drops the record that begins at the new end. At
    // event 7, start lands on the wrap marker at 176, and event 8 moves it on to 16.
    const std::vector<RingStep> steps = {
        {16, 56, {1}},         {16, 96, {1, 2}},      {16, 136, {1, 2, 3}}, {16, 176, {1, 2, 3, 4}},
        {96, 56, {3, 4, 5}},   {136, 96, {4, 5, 6}},  {176, 136, {5, 6, 7}}, {16, 176, {5, 6, 7, 8}},
        {96, 56, {7, 8, 9}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "event " << i + 1);
        EXPECT_EQ(write_conn(static_cast<std::uint32_t>(i + 1), 40), 0);
        const EventLog log = conn_log();
        EXPECT_TRUE(log.readable);
        EXPECT_EQ(log.start, steps[i].start);
        EXPECT_EQ(log.end, steps[i].end);
        EXPECT_EQ(ids(log), steps[i].ids);
    }
}

// Records of changing lengths: whatever the wrap does, readers find the
// newest records in order and the file never outgrows the ring.
TEST_F(EventLogTest, RingOfMixedLengthsStaysReadable) {
    conf_with_conn_max("300");
    // 282 is the largest record a ring of 300 can hold: 16 header bytes, 282 and the 2-byte marker
    // make exactly 300.
    const size_t lengths[] = {40, 97, 45, 150, 41, 282, 60, 88, 200, 40, 40, 131, 73, 255, 44, 64};
    // A fatal check ends only the event it is in.
    const auto write_and_check = [this](std::uint32_t id, size_t length) {
        ASSERT_EQ(write_conn(id, length), 0);
        const EventLog log = conn_log();
        ASSERT_TRUE(log.readable);
        ASSERT_FALSE(log.records.empty());
        EXPECT_NE(log.start, log.end);
        const auto kept = ids(log);
        EXPECT_EQ(kept.back(), id);
        // Kept ids must be consecutive, so old records may leave only from the front of the ring,
        // never from its middle.
        for (size_t i = 1; i < kept.size(); ++i) EXPECT_EQ(kept[i], kept[i - 1] + 1) << "kept record " << i;
        // The file, marker included, may never grow past the configured size.
        EXPECT_LE(std::filesystem::file_size(root.path(kConnLog)), 300u);
    };
    std::uint32_t id = 0;
    // Six rounds of the 16 lengths make 96 events, so the wrap falls at many different offsets.
    for (int round = 0; round < 6; ++round) {
        for (size_t length : lengths) {
            ++id;
            SCOPED_TRACE(testing::Message() << "event " << id << " of " << length << " bytes");
            write_and_check(id, length);
        }
    }
}

TEST_F(EventLogTest, RecordsThatDoNotFitAreRefusedBeforeTheFileIsOpened) {
    // Longer than a 16-bit length can tell, in a ring that would hold it.
    conf_with_conn_max("200000");
    const std::string huge(70000, 'x');
    // 70000 text bytes exceed 65535, the most a 16-bit length can hold.
    EXPECT_EQ(VEXALogEventWrite(3, 1, 1, huge.c_str(), nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_FALSE(root.exists(kConnLog));

    // Longer than the ring: 16 header bytes and a wrap marker's 2 must remain.
    conf_with_conn_max("100");
    // A ring of 100 leaves 100 - 16 - 2 = 82 bytes for a record, so 83 is refused and 82 fits.
    EXPECT_EQ(write_conn(1, 83), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_FALSE(root.exists(kConnLog));
    ASSERT_EQ(write_conn(2, 82), 0);
    const std::string before = root.read(kConnLog);
    // A refused record leaves an existing file exactly as it was.
    EXPECT_EQ(write_conn(3, 83), -1);
    EXPECT_EQ(root.read(kConnLog), before);
    ASSERT_EQ(write_conn(4, 82), 0);
    // The 82-byte record 4 fills the ring alone, so it replaces record 2.
    EXPECT_EQ(ids(conn_log()), std::vector<std::uint32_t>{4});

    // VEXALogWriteRecord is refused a null path with the same error code.
    EXPECT_EQ(VEXALogWriteRecord(nullptr, 1, 1, "a", "b", "c", "d"), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
}

TEST_F(EventLogTest, UnrecognisedFileGetsAFreshHeader) {
    root.write("/etc/vexalog.conf", kDefaultConf);
    // The three cases are a file without the magic, a file too short for a header, and a header
    // whose start of 4 lies inside the header and whose end of 9999 lies past the file. Each is
    // started over with a fresh header instead of being appended to.
    for (const std::string& content :
         {std::string(100, 'g'), std::string("VEXA"), std::string("VEXA") + std::string(4, '\0') +
                                                           vexa::test::le_bytes(4, 4) + vexa::test::le_bytes(9999, 4)}) {
        SCOPED_TRACE(testing::PrintToString(content));
        root.write(kConnLog, content);
        EXPECT_EQ(VEXALogEventWrite(3, 1, 5, "x", nullptr, nullptr, nullptr), 0);
        const EventLog log = conn_log();
        EXPECT_EQ(log.magic, "VEXA");
        EXPECT_EQ(log.start, 16u);
        EXPECT_EQ(ids(log), std::vector<std::uint32_t>{5});
    }
}

TEST_F(EventLogTest, ClassesAndTheirFiles) {
    std::string conf = kDefaultConf;
    // 23 is the length of the backup log's path. Class 5 then writes to custom.log, so the file
    // name comes from the settings.
    conf.replace(conf.find("/var/log/vexabackup.log"), 23, "/var/log/custom.log");
    root.write("/etc/vexalog.conf", conf);
    for (int bad : {0, 9, -1}) {
        SCOPED_TRACE(testing::Message() << "class " << bad);
        EXPECT_EQ(VEXALogEventWrite(bad, 1, 1, "a", nullptr, nullptr, nullptr), -1);
    }
    // Class 4 fails as well but adds no "logclass error" line, so the count below covers only the
    // three out-of-range classes.
    EXPECT_EQ(VEXALogEventWrite(4, 1, 1, "a", nullptr, nullptr, nullptr), -1);
    std::string logged = root.syslog();
    size_t count = 0;
    // The search restarts one byte past each hit, so every occurrence is counted.
    for (size_t at = 0; (at = logged.find("3 logclass error!\n", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 3u);

    struct Case {
        int log_class;
        const char* file;
    };
    // A fatal check ends only the class it is in.
    const auto write_and_check = [this](const Case& c) {
        ASSERT_EQ(VEXALogEventWrite(c.log_class, 1, 100 + c.log_class, "a", nullptr, nullptr, nullptr), 0);
        const auto kept = ids(read_event_log(root.read(c.file)));
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(kept.back(), static_cast<std::uint32_t>(100 + c.log_class));
    };
    for (const Case& c : {Case{1, "/var/log/vexasys.log"}, Case{2, "/var/log/vexasys.log"},
                          Case{3, "/var/log/vexaconn.log"}, Case{5, "/var/log/custom.log"},
                          Case{6, "/var/log/vexacopy.log"}, Case{7, "/var/log/vexanetbkp.log"},
                          Case{8, "/var/log/vexasur.log"}}) {
        SCOPED_TRACE(testing::Message() << "class " << c.log_class << " in " << c.file);
        write_and_check(c);
    }
    // The default backup file stays absent once the settings name another file.
    EXPECT_FALSE(root.exists("/var/log/vexabackup.log"));
}

// Expected recorded user for one combination of USERNAME and passwd file.
struct UserCase {
    const char* name;
    std::optional<std::string> environment;  // USERNAME, or unset
    std::optional<std::string> account;      // the passwd name of this process's user, or no passwd file
    std::string recorded;
};

class EventUserTest : public EventLogTest, public testing::WithParamInterface<UserCase> {};

TEST_P(EventUserTest, RecordedUserName) {
    const UserCase& c = GetParam();
    if (c.environment)
        setenv("USERNAME", c.environment->c_str(), 1);
    else
        unsetenv("USERNAME");
    // Another account with uid euid+1 comes first in the file, so a pass needs the entry whose uid
    // is the process's own, not merely the first line.
    if (c.account)
        root.write("/etc/passwd", "other:x:" + std::to_string(geteuid() + 1) + ":100::/:/bin/sh\n" + *c.account +
                                      ":x:" + std::to_string(geteuid()) + ":100::/:/bin/sh\n");
    root.write("/etc/vexalog.conf", kDefaultConf);
    ASSERT_EQ(VEXALogEventWrite(3, 1, 1, "a", nullptr, nullptr, nullptr), 0);
    const EventLog log = conn_log();
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].user, c.recorded);
}

// USERNAME wins over the passwd file, root is recorded as admin from either source, no source
// gives an empty name, and names are cut to 255 bytes.
INSTANTIATE_TEST_SUITE_P(
    Users, EventUserTest,
    testing::Values(UserCase{"FromEnvironment", "alice", "bob", "alice"},
                    UserCase{"RootFromEnvironment", "root", std::nullopt, "admin"},
                    UserCase{"FromAccounts", std::nullopt, "bob", "bob"},
                    UserCase{"RootFromAccounts", std::nullopt, "root", "admin"},
                    UserCase{"UnknownUser", std::nullopt, std::nullopt, ""},
                    UserCase{"CutTo255Bytes", std::string(300, 'n'), std::nullopt, std::string(255, 'n')}),
    [](const testing::TestParamInfo<UserCase>& param) { return param.param.name; });

// A lower configured size shrinks the log before the next event: the oldest
// records go, every other one is carried over whole, however long it is.
TEST_F(EventLogTest, LowerSizeShrinksTheLog) {
    conf_with_conn_max("65536");
    const size_t lengths[] = {300, 40, 400, 60, 1000, 41};
    for (std::uint32_t id = 1; id <= 6; ++id) ASSERT_EQ(write_conn(id, lengths[id - 1]), 0);
    const EventLog before = conn_log();
    const auto size = std::filesystem::file_size(root.path(kConnLog));

    // The lengths sum to 1841, so the file is 1857 bytes and the limit becomes 1607. Dropping
    // record 1's 300 bytes leaves 1557, which is room for the new 45.
    conf_with_conn_max(std::to_string(size - 250));  // drops the first record
    ASSERT_EQ(write_conn(7, 45), 0);
    const EventLog after = conn_log();
    EXPECT_EQ(after.start, 16u);
    EXPECT_EQ(ids(after), (std::vector<std::uint32_t>{2, 3, 4, 5, 6, 7}));
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(testing::Message() << "record " << i);
        // Every surviving record is carried over byte for byte.
        EXPECT_EQ(after.records[i].bytes, before.records[i + 1].bytes);
    }
    EXPECT_EQ(after.end, std::filesystem::file_size(root.path(kConnLog)));
    // 1857 - 300 + 45 = 1602: the survivors now start at 16, and the new record follows them.
    EXPECT_EQ(after.end, size - 300 + 45);
}

TEST_F(EventLogTest, SizeThatIsNoNumberKeepsTheClassDefault) {
    conf_with_conn_max("65536");
    for (std::uint32_t id = 1; id <= 3; ++id) ASSERT_EQ(write_conn(id, 100), 0);
    // None of these values is a usable size, yet each write succeeds.
    for (const char* size : {"0", "abc", "-5"}) {
        SCOPED_TRACE(testing::Message() << "size \"" << size << "\"");
        conf_with_conn_max(size);
        EXPECT_EQ(write_conn(9, 100), 0);
    }
    // All three earlier records survive, so no bad size shrank the log.
    EXPECT_EQ(ids(conn_log()), (std::vector<std::uint32_t>{1, 2, 3, 9, 9, 9}));
}

// drop is the byte count passed to VEXALogShrink; kept is the list of ids expected afterwards.
struct ShrinkCase {
    const char* name;
    int drop;
    std::vector<std::uint32_t> kept;
};

class EventShrinkTest : public EventLogTest, public testing::WithParamInterface<ShrinkCase> {};

// Five records of 40 bytes, not wrapped.
TEST_P(EventShrinkTest, ShrinkDropsTheOldest) {
    conf_with_conn_max("65536");
    for (std::uint32_t id = 1; id <= 5; ++id) ASSERT_EQ(write_conn(id, 40), 0);
    ASSERT_EQ(VEXALogShrink(GetParam().drop, kConnLog), 0);
    const EventLog log = conn_log();
    EXPECT_EQ(log.start, 16u);
    // Survivors are packed from 16, so end is 16 plus 40 per kept record, and the file is cut to
    // end.
    EXPECT_EQ(log.end, 16 + 40 * GetParam().kept.size());
    EXPECT_EQ(ids(log), GetParam().kept);
    EXPECT_EQ(std::filesystem::file_size(root.path(kConnLog)), log.end);
    struct stat status {};
    ASSERT_EQ(stat(root.path(kConnLog).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// Dropping 1 or 40 bytes costs one whole 40-byte record, 41 costs two, and 1000 costs all five.
INSTANTIATE_TEST_SUITE_P(Drops, EventShrinkTest,
                         testing::Values(ShrinkCase{"Nothing", 0, {1, 2, 3, 4, 5}},
                                         ShrinkCase{"OneByte", 1, {2, 3, 4, 5}},
                                         ShrinkCase{"OneRecord", 40, {2, 3, 4, 5}},
                                         ShrinkCase{"JustOverOne", 41, {3, 4, 5}},
                                         ShrinkCase{"Everything", 1000, {}}),
                         [](const testing::TestParamInfo<ShrinkCase>& param) { return param.param.name; });

TEST_F(EventLogTest, ShrinkFollowsTheWrap) {
    conf_with_conn_max("200");
    for (std::uint32_t id = 1; id <= 6; ++id) ASSERT_EQ(write_conn(id, 40), 0);
    // Six 40-byte events in a ring of 200 leave start at 136 and end at 96, as traced in
    // RingKeepsTheNewestRecords.
    ASSERT_EQ(ids(conn_log()), (std::vector<std::uint32_t>{4, 5, 6}));
    const EventLog wrapped = conn_log();
    ASSERT_GT(wrapped.start, wrapped.end);

    // Even a shrink of 0 bytes unrolls the wrap: records 4, 5 and 6 are laid out in order from 16
    // and end at 16 + 3 × 40 = 136.
    ASSERT_EQ(VEXALogShrink(0, kConnLog), 0);
    EventLog log = conn_log();
    EXPECT_EQ(log.start, 16u);
    EXPECT_EQ(log.end, 136u);
    EXPECT_EQ(ids(log), (std::vector<std::uint32_t>{4, 5, 6}));
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "record " << i);
        EXPECT_EQ(log.records[i].bytes, wrapped.records[i].bytes);
    }

    ASSERT_EQ(VEXALogShrink(1, kConnLog), 0);
    EXPECT_EQ(ids(conn_log()), (std::vector<std::uint32_t>{5, 6}));

    // A log that does not exist gives -1 and ERR_FILE_NOT_FOUND.
    EXPECT_EQ(VEXALogShrink(1, "/var/log/none.log"), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_FILE_NOT_FOUND);
}

// Two programs writing one log at the same time lose no event.
TEST_F(EventLogTest, ConcurrentWritersKeepEveryEvent) {
    conf_with_conn_max("65536");
    constexpr int kWriters = 2;
    constexpr int kEvents = 40;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        // Each child writes ids writer × 1000 + i and leaves through _exit, which runs no atexit
        // handlers or static destructors of the copied test process.
        const pid_t pid = fork();
        if (pid == 0) {
            int failed = 0;
            for (int i = 0; i < kEvents; ++i) failed |= write_conn(static_cast<std::uint32_t>(writer * 1000 + i), 50);
            _exit(failed ? 1 : 0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const EventLog log = conn_log();
    EXPECT_TRUE(log.readable);
    // 80 records of 50 bytes make 4000 bytes, well inside 65536, so every event from both children
    // must be present and readable.
    EXPECT_EQ(log.records.size(), static_cast<size_t>(kWriters * kEvents));
}

TEST_F(EventLogTest, SetLogConfRewritesTheDefaults) {
    // A settings file with a non-default value and mode 0640.
    root.write("/etc/vexalog.conf", "connlogfilesize_MAX=\"1\"\n", 0640);
    ASSERT_EQ(VLIBLogSetLogConf(), 0);
    // The rewrite restores the default text while the file keeps its 0640 mode.
    EXPECT_EQ(root.read("/etc/vexalog.conf"), kDefaultConf);
    struct stat status {};
    ASSERT_EQ(stat(root.path("/etc/vexalog.conf").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // Only vexalog.conf remains in /etc, so the rewrite leaves no other file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path("/etc")), {}), 1);

    std::filesystem::remove_all(root.path("/etc"));
    // With /etc removed, the settings can be neither rewritten nor used by an event write.
    EXPECT_EQ(VLIBLogSetLogConf(), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_OPEN_FAILED);
    EXPECT_EQ(VEXALogEventWrite(3, 1, 1, "a", nullptr, nullptr, nullptr), -1);
}

TEST_F(EventLogTest, WriteByteReportsFailure) {
    // Writing to descriptor -1 fails, so the call returns -1 and logs the byte count it was asked
    // to write.
    EXPECT_EQ(VEXALogWriteByte(-1, "abc", 3), -1);
    EXPECT_NE(root.syslog().find("VEXALogWriteByte(): write() error!, input count is [3]\n"), std::string::npos);
}

}  // namespace
