// Device queries, erase, lock and the two driver requests of RedBoot boards,
// on the simulated standard board.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "flash_fixture.hpp"
#include "vexa/mtd.h"
#include "vexa/platform/mtd_device.hpp"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using vexa::platform::MtdDevice;
using vexa::test::FlashRoot;

// Erased NOR flash reads as all 0xFF, so ff(n) is n erased bytes.
std::string ff(std::size_t n) { return std::string(n, '\xFF'); }

// Formats the way the request log does, e.g. 0x1A0000 becomes 0x001a0000: lowercase, eight digits,
// ten characters, which fit in text.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

TEST(MtdDeviceInfo, ReportsNorFlashWithFileSizeAndEraseSizeOfEveryPartition) {
    FlashRoot root;
    // A fatal check ends only the partition it is in.
    const auto check_partition = [&root](std::size_t i) {
        VEXAMTDINFO info;
        // The 0xA5 fill shows any field the call leaves unset.
        std::memset(&info, 0xA5, sizeof info);
        ASSERT_EQ(VEXAMTDGetDeviceInfo(FlashRoot::device(static_cast<int>(i)).c_str(), &info, sizeof info), 0);
        EXPECT_EQ(info.type, VEXA_MTD_TYPE_NORFLASH);
        EXPECT_EQ(info.size, root.layout().partitions[i].size);
        // Every partition reports 0x10000 as its erase size, whatever its size.
        EXPECT_EQ(info.erasesize, 0x10000u);
        EXPECT_EQ(info.flags, 0u);
        EXPECT_EQ(info.pad[0], 0);
    };
    for (std::size_t i = 0; i < root.layout().partitions.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "partition " << i);
        check_partition(i);
    }
    // The first request of the loop is the info query on mtd0.
    EXPECT_EQ(root.requests().front(), "MEMGETINFO mtd0");
}

TEST(MtdDeviceInfo, ZeroesTheWholeOutputTheCallerNames) {
    FlashRoot root;
    // out is 8 bytes larger than the 32 bytes the size check accepts. The bytes past 32 start as
    // 0xA5 and must come back as zeros, so the call clears every byte of the size it is given.
    unsigned char out[40];
    std::memset(out, 0xA5, sizeof out);
    ASSERT_EQ(VEXAMTDGetDeviceInfo("/dev/mtd1", reinterpret_cast<VEXAMTDINFO*>(out), sizeof out), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + 32, 8), std::string(8, '\0'));
}

TEST(MtdDeviceInfo, FailuresAreLoggedWithTheStepAndErrno) {
    struct Case {
        const char* device;
        int size;
        bool null_info;
        const char* message;
    };
    // Size 31 is refused while 32 is accepted; /dev/mtd12 does not exist (errno 2), and /dev/mtd8
    // exists as a file but gets errno 19, ENODEV, when its size is asked for.
    const Case cases[] = {
        {nullptr, 32, false, "parameter error"},
        {"/dev/mtd1", 32, true, "parameter error"},
        {"/dev/mtd1", 31, false, "parameter error"},
        {"/dev/mtd12", 32, false, "fail to open mtd device, errno = 2"},
        // A partition the kernel does not list in /proc/mtd.
        {"/dev/mtd8", 32, false, "fail to get mtd size, errno = 19"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.device ? c.device : "null device") << ", size " << c.size << (c.null_info ? ", no info" : ""));
        FlashRoot root;
        // Every case writes /dev/mtd8, so only its missing /proc/mtd line can make that case fail.
        root.write("/dev/mtd8", ff(0x10000));
        VEXAMTDINFO info{};
        EXPECT_EQ(VEXAMTDGetDeviceInfo(c.device, c.null_info ? nullptr : &info, c.size), -1);
        EXPECT_THAT(root.syslog(), HasSubstr("3 VEXAMTDGetDeviceInfo("));
        EXPECT_THAT(root.syslog(), HasSubstr(c.message));
    }
}

TEST(MtdErase, ErasesTheWholeDeviceInOneRequest) {
    FlashRoot root;
    ASSERT_EQ(VEXAMTDErasePartition("/dev/mtd1"), 0);
    EXPECT_EQ(root.partition(1), ff(0x100000));
    // Only mtd1 is erased; its neighbour mtd2 keeps its laid-out content.
    EXPECT_EQ(root.partition(2), root.laid_out(2));
    // One MEMERASE covers the device from 0 through all 0x100000 bytes, after the MEMGETINFO.
    EXPECT_THAT(root.requests(), ElementsAre("MEMGETINFO mtd1", "MEMERASE mtd1 0x00000000 0x00100000"));
}

TEST(MtdErase, LockedDeviceIsRefusedAndKeepsItsContent) {
    FlashRoot root;
    ASSERT_EQ(VEXAMTDLockPartition("/dev/mtd3"), 0);
    // An erase of a locked device fails with errno 30, EROFS, and the log names the device.
    EXPECT_EQ(VEXAMTDErasePartition("/dev/mtd3"), -1);
    EXPECT_THAT(root.syslog(), HasSubstr("3 Could not erase MTD device: /dev/mtd3, errno = 30\n"));
    EXPECT_EQ(root.partition(3), root.laid_out(3));

    // After unlocking, the same erase succeeds and leaves 0x100000 bytes of 0xFF.
    ASSERT_EQ(VEXAMTDUnlockPartition("/dev/mtd3"), 0);
    EXPECT_EQ(VEXAMTDErasePartition("/dev/mtd3"), 0);
    EXPECT_EQ(root.partition(3), ff(0x100000));
}

TEST(MtdErase, OpenAndInfoFailuresNameTheDevice) {
    FlashRoot root;
    EXPECT_EQ(VEXAMTDErasePartition("/dev/mtd12"), -1);
    EXPECT_THAT(root.syslog(), HasSubstr("VEXAMTDErasePartition("));
    EXPECT_THAT(root.syslog(), HasSubstr("): fail to open mtd device /dev/mtd12, errno = 2"));
    root.write("/dev/mtd8", ff(0x10000));
    // mtd8 exists but is not listed in /proc/mtd, so the info step fails with errno 19.
    EXPECT_EQ(VEXAMTDErasePartition("/dev/mtd8"), -1);
    EXPECT_THAT(root.syslog(), HasSubstr("): Could not get MTD device info for /dev/mtd8, errno = 19"));
    EXPECT_EQ(VEXAMTDErasePartition(nullptr), -1);
}

TEST(MtdLock, OneLocksAnyOtherValueUnlocks) {
    struct Case {
        int lock;
        bool locked_after;
        const char* request;
    };
    // Only 1 locks; 0, 2 and -1 all unlock. Each request covers mtd5's whole 0x10000 bytes.
    const Case cases[] = {
        {1, true, "MEMLOCK mtd5 0x00000000 0x00010000"},
        {0, false, "MEMUNLOCK mtd5 0x00000000 0x00010000"},
        {2, false, "MEMUNLOCK mtd5 0x00000000 0x00010000"},
        {-1, false, "MEMUNLOCK mtd5 0x00000000 0x00010000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lock " << c.lock);
        FlashRoot root;
        // Start from the other state, so that each call shows its effect.
        if (c.lock != 1) root.write("/sys/vexa/mtd5.lock", "");
        EXPECT_EQ(VEXAMTDILock("/dev/mtd5", c.lock), 0);
        EXPECT_EQ(root.locked(5), c.locked_after);
        // Each call logs MEMGETINFO, then one lock or unlock request over the whole device.
        EXPECT_THAT(root.requests(), ElementsAre("MEMGETINFO mtd5", c.request));
    }
}

TEST(MtdLock, FailureIsLogged) {
    FlashRoot root;
    root.set_faults("lock mtd5 1\n");
    // The injected EIO on the first lock is logged as errno 5 and leaves mtd5 unlocked.
    EXPECT_EQ(VEXAMTDLockPartition("/dev/mtd5"), -1);
    EXPECT_THAT(root.syslog(), HasSubstr("3 Could not lock/unlock MTD device: /dev/mtd5, errno = 5\n"));
    EXPECT_FALSE(root.locked(5));
}

TEST(MtdContent, WritesOnlyClearBitsUntilErased) {
    FlashRoot root;
    ASSERT_EQ(VEXAMTDErasePartition("/dev/mtd4"), 0);
    MtdDevice mtd;
    ASSERT_EQ(mtd.open("/dev/mtd4", O_WRONLY), 0);
    EXPECT_TRUE(mtd.simulated());
    // The bytes are erased to 0xFF, so this first write stores F0 0F as given.
    ASSERT_EQ(mtd.write("\xF0\x0F", 2), 2);
    char back[2];
    // A device opened write-only refuses reads with EBADF.
    EXPECT_EQ(mtd.read(back, 1), -1);
    EXPECT_EQ(errno, EBADF);
    mtd.close();
    // Reopening starts at offset 0, so the next write lands on the same two bytes.
    ASSERT_EQ(mtd.open("/dev/mtd4", O_RDWR), 0);
    ASSERT_EQ(mtd.write("\x3C\x3C", 2), 2);
    // Flash writes can only clear bits: F0 AND 3C is 30, 0F AND 3C is 0C, and the third byte is
    // still erased.
    EXPECT_EQ(root.partition(4).substr(0, 3), "\x30\x0C\xFF");

    ASSERT_EQ(mtd.open("/dev/mtd4", O_RDONLY), 0);
    ASSERT_EQ(mtd.read(back, 2), 2);
    EXPECT_EQ(std::string(back, 2), "\x30\x0C");
    // A device opened read-only refuses writes with EBADF.
    EXPECT_EQ(mtd.write("\x00", 1), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(MtdContent, WritesStopAtTheEndOfTheDevice) {
    FlashRoot root;
    ASSERT_EQ(VEXAMTDErasePartition("/dev/mtd6"), 0);
    const std::string block(0x10000 - 4, '\0');
    MtdDevice mtd;
    ASSERT_EQ(mtd.open("/dev/mtd6", O_WRONLY), 0);
    ASSERT_EQ(mtd.write(block.data(), block.size()), static_cast<ssize_t>(block.size()));
    // mtd6 is 0x10000 bytes. After 0xFFFC bytes only 4 of the next 8 fit, and the write returns
    // the 4 it stored.
    EXPECT_EQ(mtd.write("12345678", 8), 4);
    // A write at the very end fails with ENOSPC instead of growing the file.
    EXPECT_EQ(mtd.write("9", 1), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(root.partition(6).size(), 0x10000u);
    EXPECT_EQ(root.partition(6).substr(0x10000 - 4), "1234");
}

TEST(MtdContent, LockedDeviceRefusesWrites) {
    FlashRoot root;
    ASSERT_EQ(VEXAMTDLockPartition("/dev/mtd2"), 0);
    MtdDevice mtd;
    ASSERT_EQ(mtd.open("/dev/mtd2", O_WRONLY), 0);
    // A locked device refuses writes with EROFS and keeps its content.
    EXPECT_EQ(mtd.write("\0", 1), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(root.partition(2), root.laid_out(2));
}

TEST(MtdGeometry, GrowsWithErasedFlashOrCutsAndFollowsInProcMtd) {
    struct Case {
        std::uint32_t offset;
        std::uint32_t size;
        const char* proc_line;
    };
    // mtd2 is laid out as 0x180000 bytes: the first case grows it to 0x1A0000, the second cuts it
    // to 0x160000 at a new offset, and the third keeps its size.
    const Case cases[] = {
        {0x50140000, 0x1A0000, "mtd2: 001a0000 00010000 \"rd.gz\"\n"},
        {0x50160000, 0x160000, "mtd2: 00160000 00010000 \"rd.gz\"\n"},
        {0x50140000, 0x180000, "mtd2: 00180000 00010000 \"rd.gz\"\n"},
    };
    // A fatal check ends only the case it is in.
    const auto run_case = [](const Case& c) {
        FlashRoot root;
        const std::string before_proc = root.read("/proc/mtd");
        ASSERT_EQ(VEXAMTDModifyPartitionSize("/dev/mtd2", c.offset, c.size), 0);
        const std::string laid_out = root.laid_out(2);
        // The expected content is the laid-out content, cut to the new size or padded with 0xFF; a
        // new offset does not shift it.
        std::string expected = laid_out.substr(0, c.size);
        expected.resize(c.size, '\xFF');
        EXPECT_EQ(root.partition(2), expected);
        // Only the device's own line changes.
        std::string proc = before_proc;
        const auto line = proc.find("mtd2: ");
        // Swaps mtd2's line, from its start through its newline, for the expected one.
        proc.replace(line, proc.find('\n', line) + 1 - line, c.proc_line);
        EXPECT_EQ(root.read("/proc/mtd"), proc);
        // The offset file holds the new offset in hex with a newline, e.g. 0x50160000.
        EXPECT_EQ(root.read("/sys/vexa/mtd2.offset"), hex(c.offset) + "\n");
        VEXAMTDINFO info{};
        ASSERT_EQ(VEXAMTDGetDeviceInfo("/dev/mtd2", &info, sizeof info), 0);
        EXPECT_EQ(info.size, c.size);
        // The geometry request is the first one logged.
        EXPECT_EQ(root.requests().front(), "SETGEOMETRY mtd2 " + hex(c.offset) + " " + hex(c.size));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << hex(c.offset) << ", size " << hex(c.size));
        run_case(c);
    }
}

TEST(MtdGeometry, FailureIsLoggedWithTheDevice) {
    FlashRoot root;
    root.set_faults("geometry mtd2 1\n");
    // The first geometry request fails with EIO, logged as errno 5; the content stays and no
    // offset file is written.
    EXPECT_EQ(VEXAMTDModifyPartitionSize("/dev/mtd2", 0x50140000, 0x1A0000), -1);
    EXPECT_THAT(root.syslog(), HasSubstr("3 Failed to set the mtd info of /dev/mtd2 by ioctl, errno = 5\n"));
    EXPECT_EQ(root.partition(2), root.laid_out(2));
    EXPECT_FALSE(root.exists("/sys/vexa/mtd2.offset"));
    // A missing device fails at open with errno 2.
    EXPECT_EQ(VEXAMTDModifyPartitionSize("/dev/mtd12", 0, 0x10000), -1);
    EXPECT_THAT(root.syslog(), HasSubstr("VEXAMTDModifyPartitionSize("));
    EXPECT_THAT(root.syslog(), HasSubstr("): fail to open mtd device, errno = 2"));
}

VEXAMTDPARTINFO update(const char* name, std::uint32_t base, std::uint32_t size, std::uint32_t length) {
    VEXAMTDPARTINFO record{};
    // Copies at most sizeof record.name bytes and adds no terminator; the zero fill of record ends
    // shorter names.
    std::memcpy(record.name, name, std::min<std::size_t>(std::strlen(name), sizeof record.name));
    record.flash_base = base;
    record.size = size;
    record.data_length = length;
    return record;
}

TEST(MtdFisEntry, UpdatesTheEntryOfThatNameWhateverItsCase) {
    FlashRoot root;
    const auto before = root.fis_entries();
    // ZIMAGE names entry 1, zImage, despite the different case. Its base equals that entry's, so
    // only the size and data length differ afterwards.
    const auto record = update("ZIMAGE", 0x50040000, 0x120000, 0x11ABCD);
    ASSERT_EQ(VEXAMTDModifyFISEntry("/dev/mtd7", &record), 0);
    const auto after = root.fis_entries();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        VEXAFISENTRY expected = before[i];
        if (i == 1) {
            expected.size = 0x120000;
            expected.data_length = 0x11ABCD;
        }
        EXPECT_EQ(std::memcmp(&after[i], &expected, sizeof expected), 0);
    }
    // The stored name keeps its own case; the request log shows the name as it was given.
    EXPECT_EQ(std::string(after[1].name), "zImage");
    EXPECT_THAT(root.requests(), ElementsAre("SETFISENTRY mtd7 \"ZIMAGE\" 0x50040000 0x00120000 0x0011abcd"));
}

TEST(MtdFisEntry, LockedDirectoryIsStillRewrittenByTheDriver) {
    FlashRoot root;
    ASSERT_EQ(VEXAMTDLockPartition("/dev/mtd7"), 0);
    const auto record = update("rd.gz", 0x50160000, 0x160000, 0x15A3C0);
    // Locking the directory device does not stop the entry update; entry 2, rd.gz, gets the new
    // base.
    ASSERT_EQ(VEXAMTDModifyFISEntry("/dev/mtd7", &record), 0);
    EXPECT_EQ(root.fis_entries()[2].flash_base, 0x50160000u);
}

TEST(MtdFisEntry, UnknownNameFailsWithEnoent) {
    struct Case {
        const char* what;
        const char* entry_name;  // 16 bytes put into FIS entry 1 first, when set
        const char* record_name;
    };
    // Names must match whole: a missing name, a prefix and a longer name all fail with errno 2,
    // ENOENT.
    const Case cases[] = {
        {"no such entry", nullptr, "kernel"},
        {"prefix of a name", nullptr, "zImag"},
        {"name longer than the entry's", nullptr, "zImage2"},
        // An entry name using all 16 bytes has no terminator; the 15 characters
        // the driver takes cannot name it, and nothing past it is read as name.
        {"unterminated entry name", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlashRoot root;
        if (c.entry_name) {
            std::string fis = root.partition(7);
            // Bytes 256 to 271 are entry 1's name.
            fis.replace(256, 16, c.entry_name);
            root.set_partition(7, fis);
        }
        const std::string fis_before = root.partition(7);
        const auto record = update(c.record_name, 1, 2, 3);
        EXPECT_EQ(VEXAMTDModifyFISEntry("/dev/mtd7", &record), -1);
        EXPECT_THAT(root.syslog(),
                    HasSubstr("3 VEXAMTDModifyFISEntry: Failed to set the mtd info of /dev/mtd7 by ioctl, errno = 2\n"));
        // A failed lookup leaves the directory unchanged.
        EXPECT_EQ(root.partition(7), fis_before);
    }
}

TEST(MtdFisEntry, NameIsCutToFifteenCharactersAndEscapedInTheLog) {
    FlashRoot root;
    std::string fis = root.partition(7);
    // Entry 1's name becomes 15 characters, including a newline and quotes, followed by a NUL.
    fis.replace(256, 16, std::string("Kernel\n\"x\"-long\0", 16));
    root.set_partition(7, fis);
    // The 17-character record name is cut to its first 15 characters, KERNEL\n"X"-LONG, which
    // matches entry 1 apart from case.
    const auto record = update("KERNEL\n\"X\"-LONGER", 7, 8, 9);
    ASSERT_EQ(VEXAMTDModifyFISEntry("/dev/mtd7", &record), 0);
    EXPECT_EQ(root.fis_entries()[1].data_length, 9u);
    // The log shows the newline as \x0a and each quote as \x22 inside the quoted name.
    EXPECT_THAT(root.requests(),
                ElementsAre("SETFISENTRY mtd7 \"KERNEL\\x0a\\x22X\\x22-LONG\" 0x00000007 0x00000008 0x00000009"));
}

TEST(MtdFisEntry, EntriesAfterTheEndOfTheDirectoryAreNotLookedAt) {
    FlashRoot root;
    std::string fis = root.partition(7);
    // Byte 3*256 starts the fourth record; 0xFF there ends the directory after three entries.
    fis[3 * 256] = '\xFF';  // the directory now ends before "AllLib.tgz"
    root.set_partition(7, fis);
    const auto record = update("AllLib.tgz", 1, 2, 3);
    // AllLib.tgz is in the fourth slot, so it is not found and nothing is written.
    EXPECT_EQ(VEXAMTDModifyFISEntry("/dev/mtd7", &record), -1);
    EXPECT_EQ(root.partition(7), fis);
}

TEST(MtdFisEntry, OpenFailureAndNullRecord) {
    FlashRoot root;
    const auto record = update("zImage", 1, 2, 3);
    EXPECT_EQ(VEXAMTDModifyFISEntry("/dev/mtd12", &record), -1);
    EXPECT_THAT(root.syslog(), HasSubstr("): fail to open mtd device, errno = 2"));
    EXPECT_EQ(VEXAMTDModifyFISEntry("/dev/mtd7", nullptr), -1);
    EXPECT_THAT(root.syslog(), HasSubstr("): parameter error"));
    // Neither failure logs an entry update request.
    EXPECT_THAT(root.read("/sys/vexa/requests.log"), Not(HasSubstr("SETFISENTRY")));
}

}  // namespace
