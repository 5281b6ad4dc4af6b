// Reading the FIS directory as a table of partitions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flash_fixture.hpp"
#include "vexa/mtd.h"
#include "vexa/platform/mtd_device.hpp"

namespace {

using testing::HasSubstr;
using vexa::platform::fis_entry_name;
using vexa::test::FlashRoot;

// Checks the entries against the layout in order; the ASSERT on the counts returns from this
// helper before any entry past the end is indexed.
void expect_layout(const std::vector<VEXAFISENTRY>& entries, const vexa::platform::FlashLayout& layout) {
    ASSERT_EQ(entries.size(), layout.partitions.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& p = layout.partitions[i];
        SCOPED_TRACE(p.name);
        EXPECT_EQ(fis_entry_name(entries[i].name), p.name);
        EXPECT_EQ(entries[i].flash_base, p.flash_base);
        EXPECT_EQ(entries[i].size, p.size);
        EXPECT_EQ(entries[i].data_length, p.data_length);
    }
}

TEST(FisDirectory, CountsThenReadsTheLaidOutBoards) {
    struct Case {
        const char* board;
        vexa::platform::FlashLayout layout;
    };
    const Case cases[] = {{"standard", vexa::platform::standard_flash_layout()},
                          {"bantam", vexa::platform::bantam_flash_layout()}};
    // A fatal check ends only the board it is in.
    const auto check_board = [](const Case& c) {
        FlashRoot root(c.layout);
        const int n = static_cast<int>(c.layout.partitions.size());
        int size = -1;
        // Counting mode: a null buffer of size 0 returns the record count and sets size to 256
        // bytes per record, e.g. 2048 for eight records.
        ASSERT_EQ(VEXAMTDGetPartitionInfo(root.fis_device().c_str(), nullptr, 0, &size), n);
        EXPECT_EQ(size, n * 256);
        std::vector<VEXAFISENTRY> entries(static_cast<std::size_t>(n));
        int read_size = -1;
        // The second call passes exactly the size the count reported and must report that same
        // size back.
        ASSERT_EQ(VEXAMTDGetPartitionInfo(root.fis_device().c_str(), entries.data(), size, &read_size), n);
        EXPECT_EQ(read_size, size);
        expect_layout(entries, c.layout);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        check_board(c);
    }
}

TEST(FisDirectory, StandardBoardHasTheEightPartitionsInBoardOrder) {
    FlashRoot root;
    std::vector<std::string> names;
    for (const auto& e : root.fis_entries()) names.emplace_back(fis_entry_name(e.name));
    EXPECT_EQ(names, (std::vector<std::string>{"RedBoot", "zImage", "rd.gz", "AllLib.tgz", "vendor", "vexacfg",
                                               "RedBoot Config", "FIS Directory"}));
    // The directory is the last of the eight partitions, mtd7.
    EXPECT_EQ(root.fis_device(), "/dev/mtd7");
}

// Directories of n records followed by erased flash (or, with end false, by
// nothing: the device ends first), read into a buffer of buffer_records records.
TEST(FisDirectory, DirectoryShapesAndBufferSizes) {
    struct Case {
        const char* what;
        int records;
        bool end;
        int buffer_records;  // -1: counting mode
        int result;
        const char* message;
    };
    // In the no-end-record cases the device ends right after the records, and the failure is
    // logged with errno 0.
    const Case cases[] = {
        {"empty directory", 0, true, -1, 0, nullptr},
        {"empty directory into a buffer", 0, true, 1, 0, nullptr},
        {"exact fit", 3, true, 3, 3, nullptr},
        {"larger buffer", 3, true, 5, 3, nullptr},
        {"one record too small", 3, true, 2, -1, "not enough memory"},
        {"no end record", 2, false, 4, -1, "failed to read from /dev/mtd7(errno = 0)"},
        {"no end record, counting", 2, false, -1, -1, "failed to read from /dev/mtd7(errno = 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlashRoot root;
        std::string fis;
        // Each record is 256 bytes, named partN, with size 0x10000 times N+1 and every other field
        // zero; e.g. the third is part2 with size 0x30000.
        for (int i = 0; i < c.records; ++i) {
            VEXAFISENTRY entry{};
            std::snprintf(entry.name, sizeof entry.name, "part%d", i);
            entry.size = 0x10000u * static_cast<unsigned>(i + 1);
            fis.append(reinterpret_cast<const char*>(&entry), sizeof entry);
        }
        // The 0xFF fill to 0x10000 makes the slot after the last record start with 0xFF, which
        // ends the directory.
        if (c.end) fis.append(0x10000 - fis.size(), '\xFF');
        root.set_partition(7, fis);

        // Counting cases get an empty buffer; max keeps -1 from turning into a huge size_t.
        std::vector<VEXAFISENTRY> buffer(static_cast<std::size_t>(std::max(c.buffer_records, 0)));
        // The 0xEE fill makes any slot the call does not copy into stand out.
        for (auto& entry : buffer) std::memset(&entry, 0xEE, sizeof entry);
        // size keeps -7 on every failure; on success it becomes 256 times the count.
        int size = -7;
        const int result = c.buffer_records < 0
                               ? VEXAMTDGetPartitionInfo("/dev/mtd7", nullptr, 0, &size)
                               : VEXAMTDGetPartitionInfo("/dev/mtd7", buffer.data(), c.buffer_records * 256, &size);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(size, c.result < 0 ? -7 : 256 * c.result);
        if (c.message) {
            EXPECT_THAT(root.syslog(), HasSubstr("3 VEXAMTDGetPartitionInfo("));
            EXPECT_THAT(root.syslog(), HasSubstr(c.message));
        }
        // The records that fit are copied even when the directory does not.
        const int copied = std::min(c.records, std::max(c.buffer_records, 0));
        for (int i = 0; i < copied; ++i) {
            EXPECT_EQ(std::memcmp(&buffer[static_cast<std::size_t>(i)], fis.data() + 256 * i, 256), 0);
        }
    }
}

TEST(FisDirectory, SixteenCharacterNamesAreCopiedWhole) {
    FlashRoot root;
    std::string fis = root.partition(7);
    // The first record's name now fills all 16 bytes, with no terminator.
    fis.replace(0, 16, "0123456789ABCDEF");
    root.set_partition(7, fis);
    std::vector<VEXAFISENTRY> entries(8);
    int size = 0;
    ASSERT_EQ(VEXAMTDGetPartitionInfo("/dev/mtd7", entries.data(), 8 * 256, &size), 8);
    EXPECT_EQ(fis_entry_name(entries[0].name), "0123456789ABCDEF");
    // flash_base of the same record reads back unchanged, so the full-width name did not spill
    // into the next field.
    EXPECT_EQ(entries[0].flash_base, 0x50000000u);
}

TEST(FisDirectory, FaultyReadsFailTheReadOrCorruptWhatItReturns) {
    FlashRoot root;
    // The directory is read one record per read, so the third read fails with EIO. Byte 0x104 is
    // offset 4 of record 1, the g of zImage, and it flips on its first covering read.
    root.set_faults("read mtd7 3\nflip mtd7 0x104 1\n");
    std::vector<VEXAFISENTRY> entries(8);
    int size = -7;
    EXPECT_EQ(VEXAMTDGetPartitionInfo("/dev/mtd7", entries.data(), 8 * 256, &size), -1);
    EXPECT_EQ(size, -7);
    EXPECT_THAT(root.syslog(), HasSubstr("failed to read from /dev/mtd7(errno = 5)"));
    // The flipped byte was in the second record, read before the failing third read.
    EXPECT_EQ(fis_entry_name(entries[1].name), std::string("zIma") + static_cast<char>(~'g') + "e");

    // Both faults are spent, so the same call now reads all eight records unaltered.
    ASSERT_EQ(VEXAMTDGetPartitionInfo("/dev/mtd7", entries.data(), 8 * 256, &size), 8);
    EXPECT_EQ(fis_entry_name(entries[1].name), "zImage");
}

TEST(FisDirectory, RefusesBadParametersAndMissingDevice) {
    struct Case {
        const char* what;
        const char* device;
        bool buffer;
        int size;
        bool out;
        const char* message;
    };
    // Each case must fail with -1, leave size at -7 and log its reason; /dev/mtd12 is not laid
    // out, so its open fails with errno 2.
    const Case cases[] = {
        {"null device", nullptr, false, 0, true, "parameter error"},
        {"null out_size", "/dev/mtd7", false, 0, false, "parameter error"},
        {"buffer of size 0", "/dev/mtd7", true, 0, true, "parameter error"},
        {"negative size", "/dev/mtd7", true, -256, true, "parameter error"},
        {"null buffer with a size", "/dev/mtd7", false, 256, true, "parameter error"},
        {"missing device", "/dev/mtd12", false, 0, true, "fail to open mtd device, errno = 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlashRoot root;
        VEXAFISENTRY entry{};
        int size = -7;
        // buffer picks a one-entry buffer or null, and out picks &size or null.
        EXPECT_EQ(VEXAMTDGetPartitionInfo(c.device, c.buffer ? &entry : nullptr, c.size, c.out ? &size : nullptr), -1);
        EXPECT_EQ(size, -7);
        EXPECT_THAT(root.syslog(), HasSubstr(c.message));
    }
}

}  // namespace
