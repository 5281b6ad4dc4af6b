// The driver requests of single-device boards, and the maker's requests on a
// character device of a machine that is not the appliance.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "flash_fixture.hpp"
#include "vexa/mtd.h"
#include "vexa/platform/mtd_device.hpp"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using vexa::platform::kMsysBlockSize;
using vexa::platform::kMsysPartitions;
using vexa::platform::MtdDevice;
using vexa::test::FlashRoot;

// A root laid out as the single-device board, where the partition requests go to /dev/mtd0.
struct MsysRoot : FlashRoot {
    MsysRoot() : FlashRoot(vexa::platform::msys_flash_layout()) {}
};

TEST(MsysRequests, GetPartitionsReportsSizesAndDataLengths) {
    MsysRoot root;
    MtdDevice mtd;
    ASSERT_EQ(mtd.open("/dev/mtd0", O_RDWR), 0);
    // get_partitions fills two words per partition: the size, then the data length.
    std::uint32_t reply[2 * kMsysPartitions] = {};
    ASSERT_EQ(mtd.get_partitions(reply), 0);
    for (int i = 0; i < kMsysPartitions; ++i) {
        const auto& p = root.layout().partitions[static_cast<std::size_t>(i)];
        SCOPED_TRACE(p.name);
        EXPECT_EQ(reply[2 * i], p.size);
        EXPECT_EQ(reply[2 * i + 1], p.data_length);
    }
    EXPECT_THAT(root.requests(), ElementsAre("GETPARTITIONS mtd0"));
    // The board flags file reads 1 on this board, and 0 on the bantam board below.
    EXPECT_EQ(root.read("/sys/vexa/board_flags"), "1\n");
}

TEST(MsysRequests, DataLengthFollowsWhatWasWrittenPastTheDriver) {
    MsysRoot root;
    std::string zimage = root.partition(1);
    zimage.replace(0, 5, "abcde");
    zimage.replace(0x100, zimage.size() - 0x100, zimage.size() - 0x100, '\xFF');
    // Partition 1's file is now only 0x100 bytes long, with its first five bytes changed.
    root.set_partition(1, zimage.substr(0, 0x100));  // as dd leaves it: cut after the image
    MtdDevice mtd;
    ASSERT_EQ(mtd.open("/dev/mtd0", O_RDWR), 0);
    std::uint32_t reply[2 * kMsysPartitions] = {};
    ASSERT_EQ(mtd.get_partitions(reply), 0);
    // reply[2] and reply[3] are partition 1's pair: the size stays the layout's, while the data
    // length becomes the file's 0x100 bytes.
    EXPECT_EQ(reply[2], root.layout().partitions[1].size);
    EXPECT_EQ(reply[3], 0x100u);
}

TEST(MsysRequests, FormatErasesEverythingAndSetPartitionsResizes) {
    MsysRoot root;
    MtdDevice mtd;
    ASSERT_EQ(mtd.open("/dev/mtd0", O_RDWR), 0);
    // A format with 967 units must leave every partition erased at its layout size.
    ASSERT_EQ(mtd.format(967), 0);
    for (int i = 0; i < kMsysPartitions; ++i) {
        SCOPED_TRACE(testing::Message() << "partition " << i);
        EXPECT_EQ(root.partition(i), std::string(root.layout().partitions[static_cast<std::size_t>(i)].size, '\xFF'));
    }
    // Block counts for the eight partitions, 492 in all. With kMsysBlockSize at 0x4000, zImage's
    // 120 blocks make 0x1E0000 bytes, as the /proc/mtd line below expects.
    const std::uint32_t blocks[kMsysPartitions] = {16, 120, 160, 168, 4, 16, 4, 4};
    ASSERT_EQ(mtd.set_partitions(blocks), 0);
    std::uint32_t reply[2 * kMsysPartitions] = {};
    ASSERT_EQ(mtd.get_partitions(reply), 0);
    for (int i = 0; i < kMsysPartitions; ++i) {
        SCOPED_TRACE(testing::Message() << "partition " << i);
        EXPECT_EQ(root.partition(i).size(), blocks[i] * kMsysBlockSize);
        EXPECT_EQ(reply[2 * i], blocks[i] * kMsysBlockSize);
        // Every resized partition reports a data length of 0.
        EXPECT_EQ(reply[2 * i + 1], 0u);
    }
    EXPECT_THAT(root.read("/proc/mtd"), HasSubstr("mtd1: 001e0000 00004000 \"zImage\"\n"));
    // The partitions file records the format's unit count and each device's byte size: mtd0's 16
    // blocks are 0x40000 bytes.
    EXPECT_THAT(root.read("/sys/vexa/msys_partitions"), HasSubstr("units 967\nmtd0 0x00040000\nmtd1 0x001e0000\n"));
    EXPECT_THAT(root.requests(), ElementsAre("FORMAT mtd0 967", "SETPARTITIONS mtd0 16 120 160 168 4 16 4 4",
                                             "GETPARTITIONS mtd0"));
}

TEST(MsysRequests, RefusalsAndFaults) {
    struct Case {
        const char* what;
        const char* faults;
        const char* device;
        bool standard_board;
        int request;  // 0 format, 1 set partitions, 2 get partitions
        int error;
    };
    // ENOTTY marks requests the device does not take: those sent to a partition other than mtd0,
    // and any request on a board laid out for RedBoot. The fault lines use the words format,
    // setparts and getparts.
    const Case cases[] = {
        {"more blocks than the format gave", "", "/dev/mtd0", false, 1, EINVAL},
        {"format of no blocks", "", "/dev/mtd0", false, 0, EINVAL},
        {"request on another partition", "", "/dev/mtd1", false, 2, ENOTTY},
        {"RedBoot board", "", "/dev/mtd0", true, 2, ENOTTY},
        {"RedBoot board format", "", "/dev/mtd0", true, 0, ENOTTY},
        {"format fault", "format mtd0 1\n", "/dev/mtd0", false, 0, EIO},
        {"set partitions fault", "setparts mtd0 1\n", "/dev/mtd0", false, 1, EIO},
        {"get partitions fault", "getparts mtd0 1\n", "/dev/mtd0", false, 2, EIO},
    };
    // A fatal check ends only the case it is in.
    const auto run_case = [](const Case& c) {
        FlashRoot root(c.standard_board ? vexa::platform::standard_flash_layout()
                                        : vexa::platform::msys_flash_layout());
        root.set_faults(c.faults);
        const std::string before = root.partition(0);
        MtdDevice mtd;
        ASSERT_EQ(mtd.open(c.device, O_RDWR), 0);
        // The counts sum to 968, which the set-partitions case expects to be refused with EINVAL.
        const std::uint32_t too_many[kMsysPartitions] = {900, 60, 1, 1, 1, 1, 1, 3};
        std::uint32_t reply[2 * kMsysPartitions] = {};
        errno = 0;
        // Only the no-blocks case formats 0 units; the other format cases ask for 967.
        const int result = c.request == 0   ? mtd.format(std::string(c.what).find("no blocks") != std::string::npos ? 0 : 967)
                           : c.request == 1 ? mtd.set_partitions(too_many)
                                            : mtd.get_partitions(reply);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(errno, c.error);
        // No refusal or fault may change partition 0.
        EXPECT_EQ(root.partition(0), before);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run_case(c);
    }
}

#if !defined(__arm__)
TEST(MakerRequests, AreNeverSentToACharacterDeviceOffTheAppliance) {
    FlashRoot root;
    // mtd3 becomes a link to /dev/null, a real character device, so simulated() is false.
    std::filesystem::remove(root.path("/dev/mtd3"));
    std::filesystem::create_symlink("/dev/null", root.path("/dev/mtd3"));
    root.clear_requests();

    MtdDevice mtd;
    ASSERT_EQ(mtd.open("/dev/mtd3", O_RDWR), 0);
    EXPECT_FALSE(mtd.simulated());
    VEXAMTDPARTINFO record{};
    std::uint32_t blocks[kMsysPartitions] = {};
    std::uint32_t reply[2 * kMsysPartitions] = {};
    struct Request {
        const char* what;
        int result;
    };
    // All five calls run in order while the list is built, before the loop checks their results.
    for (const Request& r : {Request{"set geometry", mtd.set_geometry(0, 0x10000)},
                             Request{"set fis entry", mtd.set_fis_entry(record)}, Request{"format", mtd.format(967)},
                             Request{"set partitions", mtd.set_partitions(blocks)},
                             Request{"get partitions", mtd.get_partitions(reply)}}) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.result, -1);
        EXPECT_EQ(errno, ENOTTY);
    }
    EXPECT_EQ(VEXAMTDModifyPartitionSize("/dev/mtd3", 0, 0x10000), -1);
    // Through the library, the refused geometry request is logged with errno 25, ENOTTY.
    EXPECT_THAT(root.syslog(), HasSubstr("Failed to set the mtd info of /dev/mtd3 by ioctl, errno = 25"));
    // The kernel's own MTD requests do go to the device, which does not know them.
    VEXAMTDINFO info{};
    EXPECT_EQ(VEXAMTDGetDeviceInfo("/dev/mtd3", &info, sizeof info), -1);
    // None of these calls adds to the requests log, which was cleared after setup.
    EXPECT_THAT(root.requests(), ElementsAre());
}
#endif

TEST(FlashLayout, RefusesToLayOutWithoutARoot) {
    const char* saved = std::getenv("VEXA_ROOT");
    // The value is copied before unsetenv, which may invalidate the string that getenv returned.
    const std::string keep = saved ? saved : "";
    unsetenv("VEXA_ROOT");
    errno = 0;
    // Without VEXA_ROOT the layout call fails with EINVAL; the variable is restored afterwards
    // only if it was set.
    EXPECT_EQ(vexa::platform::create_simulated_flash(vexa::platform::standard_flash_layout()), -1);
    EXPECT_EQ(errno, EINVAL);
    if (saved) setenv("VEXA_ROOT", keep.c_str(), 1);
}

TEST(FlashLayout, ProcMtdIsInTheKernelsFormat) {
    FlashRoot root(vexa::platform::bantam_flash_layout());
    // Each line gives the size and erase size as eight hex digits and the name in quotes; e.g.
    // zImage is 0xd0000 bytes with 0x10000 erase blocks.
    EXPECT_EQ(root.read("/proc/mtd"),
              "dev:    size   erasesize  name\n"
              "mtd0: 00040000 00010000 \"RedBoot\"\n"
              "mtd1: 000d0000 00010000 \"zImage\"\n"
              "mtd2: 000b0000 00010000 \"rd.gz\"\n"
              "mtd3: 00010000 00010000 \"vendor\"\n"
              "mtd4: 00010000 00010000 \"RedBoot Config\"\n"
              "mtd5: 00010000 00010000 \"FIS Directory\"\n");
    EXPECT_EQ(root.read("/sys/vexa/board_flags"), "0\n");
    // The bantam board has no msys partitions file.
    EXPECT_FALSE(root.exists("/sys/vexa/msys_partitions"));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(root.partition(i), root.laid_out(i)) << i;
}

}  // namespace
