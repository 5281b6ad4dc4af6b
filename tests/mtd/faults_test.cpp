// The fault file of the simulated flash: the K-th call of an operation on one
// device fails with EIO, and flipped bytes show up in exactly one read.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "flash_fixture.hpp"
#include "vexa/mtd.h"
#include "vexa/platform/mtd_device.hpp"

namespace {

using testing::ElementsAre;
using vexa::platform::MtdDevice;
using vexa::test::FlashRoot;

// One call of the operation on the device; returns its result and leaves errno.
using Call = std::function<int(const std::string& device)>;

// Each call opens a fresh MtdDevice and reads one byte, so it counts as one read on the device;
// the && stops at a failed open, which also gives -1.
int read_once(const std::string& device) {
    MtdDevice mtd;
    char byte;
    return mtd.open(device, O_RDONLY) == 0 && mtd.read(&byte, 1) == 1 ? 0 : -1;
}

// Works like read_once, but makes one write of one zero byte through a device opened write-only.
int write_once(const std::string& device) {
    MtdDevice mtd;
    return mtd.open(device, O_WRONLY) == 0 && mtd.write("\0", 1) == 1 ? 0 : -1;
}

int info_once(const std::string& device) {
    VEXAMTDINFO info{};
    return VEXAMTDGetDeviceInfo(device.c_str(), &info, sizeof info);
}

// The standard board's directory has an entry named "vendor", as the board-order test lists, so
// the update succeeds when no fault fires; the cases point this call only at mtd7.
int fis_entry_once(const std::string& device) {
    VEXAMTDPARTINFO record{};
    std::strcpy(record.name, "vendor");
    record.size = 0x10000;
    return VEXAMTDModifyFISEntry(device.c_str(), &record);
}

TEST(FlashFaults, TheKthCallOfEachOperationFailsWithEio) {
    struct Case {
        const char* op;
        int mtd;
        Call call;
    };
    // op is the operation word of the fault file; fisentry is the one case on mtd7, the FIS
    // directory device.
    const Case cases[] = {
        {"info", 3, info_once},
        {"erase", 3, [](const std::string& d) { return VEXAMTDErasePartition(d.c_str()); }},
        {"lock", 3, [](const std::string& d) { return VEXAMTDLockPartition(d.c_str()); }},
        {"unlock", 3, [](const std::string& d) { return VEXAMTDUnlockPartition(d.c_str()); }},
        {"geometry", 3, [](const std::string& d) { return VEXAMTDModifyPartitionSize(d.c_str(), 0, 0x100000); }},
        {"fisentry", 7, fis_entry_once},
        {"read", 3, read_once},
        {"write", 3, write_once},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        FlashRoot root;
        const std::string device = FlashRoot::device(c.mtd);
        const std::string other = FlashRoot::device(c.mtd == 7 ? 3 : 7);
        // For info this writes "info mtd3 2", so the second info call on /dev/mtd3 fails; the
        // leading # line is skipped.
        root.set_faults(std::string("# the second call fails\n") + c.op + " mtd" + std::to_string(c.mtd) + " 2\n");
        EXPECT_EQ(c.call(device), 0);
        // Cleared so that the EIO checked next can only come from the failing call.
        errno = 0;
        EXPECT_EQ(c.call(device), -1);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(c.call(device), 0);
        // Counted per device: another device's second call is not the fault's.
        if (std::string(c.op) != "fisentry") {
            // other is mtd7, or mtd3 when the case uses mtd7; both its first and second calls
            // succeed.
            EXPECT_EQ(c.call(other), 0);
            EXPECT_EQ(c.call(other), 0);
        }
    }
}

TEST(FlashFaults, EveryLineCountsAndOddLinesAreIgnored) {
    FlashRoot root;
    // Only "erase mtd1 1" and "erase mtd1 3" count; the commented line, the missing or non-numeric
    // count, count 0, the trailing word and the empty line are all dropped, so calls 1 and 3 fail.
    root.set_faults(
        "erase mtd1 1\n"
        "erase mtd1 3\n"
        "#erase mtd1 2\n"
        "erase mtd1\n"
        "erase mtd1 two\n"
        "erase mtd1 0\n"
        "erase mtd1 2 extra\n"
        "\n");
    std::vector<int> results;
    for (int i = 0; i < 4; ++i) results.push_back(VEXAMTDErasePartition("/dev/mtd1"));
    EXPECT_THAT(results, ElementsAre(-1, 0, -1, 0));
}

TEST(FlashFaults, CountsStartAfreshForEachSimulatedAppliance) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        // Each run gets a new root with the same line; the first info call fails in both runs,
        // which shows the count restarted.
        FlashRoot root;
        root.set_faults("info mtd0 1\n");
        EXPECT_EQ(info_once("/dev/mtd0"), -1);
        EXPECT_EQ(info_once("/dev/mtd0"), 0);
    }
}

// Reads /dev/mtd1 from its start in chunks; returns what they returned.
std::string read_device(std::size_t chunk, std::size_t total) {
    MtdDevice mtd;
    EXPECT_EQ(mtd.open("/dev/mtd1", O_RDONLY), 0);
    std::string content(total, '\0');
    // Each chunk is a separate read call, so a chunk of 0x2000 over 0x8000 bytes makes four reads,
    // at 0, 0x2000, 0x4000 and 0x6000.
    for (std::size_t at = 0; at < total; at += chunk) {
        EXPECT_EQ(mtd.read(content.data() + at, chunk), static_cast<ssize_t>(chunk));
    }
    return content;
}

TEST(FlashFaults, FlipInvertsTheByteInTheKthReadCoveringItOnly) {
    FlashRoot root;
    // 16385 is 0x4001, so decimal is taken as well as hex; byte 0x4001 flips on its first covering
    // read and byte 0x4000 on its second.
    root.set_faults("flip mtd1 0x4000 2\nflip mtd1 16385 1\n");
    const std::string truth = root.partition(1).substr(0, 0x8000);
    std::string flipped_second = truth;
    flipped_second[0x4000] = static_cast<char>(~truth[0x4000]);
    std::string flipped_first = truth;
    flipped_first[0x4001] = static_cast<char>(~truth[0x4001]);

    // Reads of [0, 0x2000) and [0x2000, 0x4000) do not cover the byte and do not count.
    EXPECT_EQ(read_device(0x2000, 0x8000), flipped_first);
    // The second pass's read at 0x4000 is the second one covering both bytes: 0x4000 flips now,
    // and 0x4001, already spent, does not.
    EXPECT_EQ(read_device(0x2000, 0x8000), flipped_second);
    // One 0x8000 read is the third covering read, which matches no line; the stored partition was
    // never changed.
    EXPECT_EQ(read_device(0x8000, 0x8000), truth);
    EXPECT_EQ(root.partition(1).substr(0, 0x8000), truth);
}

TEST(FlashFaults, FlipOfSeveralLinesOnOneByteCountsEachReadOnce) {
    FlashRoot root;
    // Two lines on byte 8, with counts 1 and 3. Each 16-byte pass is one read, so passes one and
    // three come back flipped and pass two does not.
    root.set_faults("flip mtd1 8 1\nflip mtd1 8 3\n");
    const std::string truth = root.partition(1).substr(0, 16);
    std::string flipped = truth;
    flipped[8] = static_cast<char>(~truth[8]);
    EXPECT_EQ(read_device(16, 16), flipped);
    EXPECT_EQ(read_device(16, 16), truth);
    EXPECT_EQ(read_device(16, 16), flipped);
}

TEST(FlashFaults, FailedCallsAreStillLoggedAsRequests) {
    FlashRoot root;
    root.set_faults("erase mtd2 1\n");
    EXPECT_EQ(VEXAMTDErasePartition("/dev/mtd2"), -1);
    // The failing erase still logs the MEMGETINFO and the MEMERASE of all 0x180000 bytes of mtd2,
    // while the content stays as laid out.
    EXPECT_THAT(root.requests(), ElementsAre("MEMGETINFO mtd2", "MEMERASE mtd2 0x00000000 0x00180000"));
    EXPECT_EQ(root.partition(2), root.laid_out(2));
}

}  // namespace
