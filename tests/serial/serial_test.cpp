/*
 * Checks the serial-number readers against files written into a temporary root. Each reader is
 * expected to copy the first line without its line feed, cut it to the caller's buffer and always
 * end it with a zero. Bad arguments, a bad index and missing files are expected to return -1. The
 * region is derived from the fifth character of the serial. A test sees only the files it writes
 * itself, so a test that writes nothing runs with no serial file at all.
 */
#include <cstring>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_root.hpp"
#include "vexa/serial.h"

namespace {

constexpr const char* kSerialFile = "/proc/sys/kernel/vexa_serial";
constexpr const char* kCustomFile = "/proc/sys/kernel/vexa_custom_serial";

class SerialTest : public testing::Test {
protected:
    vexa::test::TempRoot root;
};

struct ReadCase {
    const char* name;
    std::string_view content;
    int size;
    const char* expected;
};

class SerialReadTest : public SerialTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(SerialReadTest, FirstLineWithoutLineFeed) {
    const ReadCase& c = GetParam();
    // The same content goes to both files, so the standard reader and the custom reader are held
    // to one expected result.
    root.write(kSerialFile, c.content);
    root.write(kCustomFile, c.content);
    char buf[64];
    // Filling the buffer with 'x' first means the string check passes only if the reader writes
    // the terminating zero itself, not if a zero was already there.
    std::memset(buf, 'x', sizeof buf);
    ASSERT_EQ(VEXASerialGet(buf, c.size), 0);
    EXPECT_STREQ(buf, c.expected);
    std::memset(buf, 'x', sizeof buf);
    ASSERT_EQ(VEXACustomSerialGet(buf, c.size), 0);
    EXPECT_STREQ(buf, c.expected);
}

// The size field is the buffer size passed to the reader, and one byte of it is kept for the zero:
// size 5 turns "0123456789\n" into "0123", and size 1 leaves only "".
INSTANTIATE_TEST_SUITE_P(
    Contents, SerialReadTest,
    testing::Values(ReadCase{"NumberAndLineFeed", "0123M45678\n", 64, "0123M45678"},
                    ReadCase{"NoLineFeed", "0123M45678", 64, "0123M45678"},
                    ReadCase{"OnlyFirstLine", "AB12\nsecond\n", 64, "AB12"},
                    ReadCase{"StopsAtZeroByte", std::string_view("AB\0CD\n", 6), 64, "AB"},
                    ReadCase{"CutToBuffer", "0123456789\n", 5, "0123"},
                    ReadCase{"OneByteBuffer", "0123456789\n", 1, ""},
                    ReadCase{"Empty", "", 64, ""}),
    [](const testing::TestParamInfo<ReadCase>& param) { return param.param.name; });

TEST_F(SerialTest, RefusedArgumentsAndMissingFiles) {
    char buf[16];
    EXPECT_EQ(VEXASerialNumberGet(nullptr, 16, 0), -1);
    EXPECT_EQ(VEXASerialNumberGet(buf, 0, 0), -1);
    EXPECT_EQ(VEXASerialNumberGet(buf, -3, 1), -1);
    root.write(kSerialFile, "123\n");
    // The expected log below holds exactly three lines, so the bad index (2 and -1) and the
    // missing custom file must fail without writing anything to syslog.
    EXPECT_EQ(VEXASerialNumberGet(buf, sizeof buf, 2), -1);
    EXPECT_EQ(VEXASerialNumberGet(buf, sizeof buf, -1), -1);
    EXPECT_EQ(VEXACustomSerialGet(buf, sizeof buf), -1);  // no custom serial file
    const testing::Matcher<std::string> logged = testing::MatchesRegex(
        "3 serial_number_get \\([0-9]+\\) szSerial can't be null\n"
        "3 serial_number_get \\([0-9]+\\) cbSize\\(0\\) must be large than 0\n"
        "3 serial_number_get \\([0-9]+\\) cbSize\\(-3\\) must be large than 0\n");
    EXPECT_THAT(root.syslog(), logged);
}

struct RegionCase {
    const char* name;
    const char* serial;
    int region;
};

class SerialRegionTest : public SerialTest, public testing::WithParamInterface<RegionCase> {};

// Only an upper-case 'M' at index 4 gives 77. A lower-case 'm', an 'M' at another index or a
// serial shorter than five characters gives 0, and a line feed is not needed.
TEST_P(SerialRegionTest, RegionFromFifthCharacter) {
    root.write(kSerialFile, GetParam().serial);
    EXPECT_EQ(VEXASerialRegionGet(), GetParam().region);
}

INSTANTIATE_TEST_SUITE_P(Serials, SerialRegionTest,
                         testing::Values(RegionCase{"FifthIsM", "0123M45678\n", 77},
                                         RegionCase{"FifthIsN", "0123N45678\n", 0},
                                         RegionCase{"LowerCaseM", "0123m45678\n", 0}, RegionCase{"FirstIsM", "M\n", 0},
                                         RegionCase{"FourCharacters", "0123\n", 0},
                                         RegionCase{"FiveWithoutLineFeed", "0123M", 77}, RegionCase{"Empty", "", 0}),
                         [](const testing::TestParamInfo<RegionCase>& param) { return param.param.name; });

// No serial file was written here, so reading the region is expected to fail with -1 and log both
// the function name and the reason.
TEST_F(SerialTest, RegionWithoutSerialNumber) {
    EXPECT_EQ(VEXASerialRegionGet(), -1);
    EXPECT_NE(root.syslog().find("3 serial_region_get:"), std::string::npos);
    EXPECT_NE(root.syslog().find(" Failed to get serial number from flash.\n"), std::string::npos);
}

}  // namespace
