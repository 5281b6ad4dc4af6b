// The flash stage against the simulated flash: backup, write with its three
// attempts, roll-back byte for byte, the FIS directory recovery, and the
// single-device boards.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "flash.hpp"
#include "flash_stage.hpp"
#include "context.hpp"
#include "plan.hpp"
#include "flash.hpp"
#include "msys.hpp"
#include "patch_dir.hpp"
#include "plan.hpp"
#include "preflash.hpp"
#include "vexa/error.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using vexa::test::kBlock;
using vexa::test::kMsysBlock;
using vexa::test::new_image;
using vexa::test::StageRoot;

// Pads content with 0xFF up to size, which is how an erased region reads after a shorter image is
// written.
std::string erased_to(std::string content, std::size_t size) {
    content.resize(size, '\xFF');
    return content;
}

// The fixture uses the small standard layout unless a subclass passes another. It keeps the
// directory entries read from the stage and a snapshot of every device taken before any step, so
// the tests can compare the flash byte for byte after a roll-back.
class FlashStage : public testing::Test {
protected:
    explicit FlashStage(vexa::platform::FlashLayout layout = vexa::test::small_standard_layout())
        : root(std::move(layout)) {}

    void SetUp() override {
        std::snprintf(ctx.szPatchDir, sizeof ctx.szPatchDir, "%s", "/volume1/upd@te");
        std::snprintf(ctx.szDevMtdPartition, sizeof ctx.szDevMtdPartition, "%s",
                      root.layout().fis_directory < 0 ? "/dev/mtd7" : root.fis_device().c_str());
        ctx.blGroupUpdate = 0;
        // Passes 1 when the layout has six partitions, which selects the other set of board
        // tables.
        UPDTSelectBoardTables(ctx, root.layout().partitions.size() == 6);
        fis = root.fis_entries();
        before = root.flash();
    }
    int count() const { return static_cast<int>(fis.size()); }
    // Plan and backup; then the write, whose result is returned.
    int write_patch() {
        // The steps must run in order: plan, backup, write. The codes -2 and -3 tell which earlier
        // step failed, so neither can be mistaken for UPDTDoPatch's own -1.
        if (UPDTInitPatchInfo(ctx, fis.data(), count()) != 0) return -2;
        if (UPDTBackupOldPartition(ctx, fis.data(), count()) != 0) return -3;
        // Clearing the requests after the backup makes the request checks count the write's
        // requests alone.
        root.clear_requests();
        return UPDTDoPatch(ctx, fis.data(), count());
    }
    std::string progress() const { return root.read("/tmp/update.progress"); }

    StageRoot root;
    std::vector<VEXAFISENTRY> fis;
    std::map<std::string, std::string> before;
    UPDTCONTEXT ctx;
};

// 0x2C0A1 bytes is not a whole number of buffers, so the last read is short.
TEST_F(FlashStage, OnlyTheKernelInThePatch) {
    const std::string kernel = new_image("zImage", 0x2C0A1);  // a short last buffer
    root.put_image("zImage", kernel);
    ASSERT_EQ(write_patch(), 0);

    // Every partition was saved, marked or not.
    for (std::size_t i = 0; i < fis.size(); ++i) {
        // Each backup file must equal the device's content from before the write.
        EXPECT_EQ(root.backup(fis[i].name), before[StageRoot::device(static_cast<int>(i))]) << fis[i].name;
    }
    // The whole command lines are matched: one rm and mkdir line for b@ckup, then one dd per
    // partition with bs=16384, here the one for "RedBoot Config" on mtd6.
    EXPECT_THAT(root.syslog(), HasSubstr("szCmd=[" + root.path("/bin/rm") + " -rf " + root.patch_dir() + "/b@ckup; " +
                                         root.path("/bin/mkdir") + " -p " + root.patch_dir() + "/b@ckup]"));
    EXPECT_THAT(root.syslog(), HasSubstr("): command=[" + root.path("/bin/dd") + " if=\"" + root.path("/dev/mtd6") +
                                         "\" of=\"" + root.patch_dir() + "/b@ckup/mtd_RedBoot Config\" bs=16384]"));

    // Only the kernel was erased and written; its entry took the image's length.
    EXPECT_THAT(root.requests("MEMERASE"), testing::ElementsAre("MEMERASE mtd1 0x00000000 0x00040000"));
    EXPECT_THAT(root.requests("SETFISENTRY"),
                testing::ElementsAre("SETFISENTRY mtd7 \"zImage\" 0x50020000 0x00040000 0x0002c0a1"));
    EXPECT_EQ(root.partition(1), erased_to(kernel, 4 * kBlock));
    EXPECT_EQ(root.fis_entry("zImage").data_length, 0x2C0A1u);
    auto after = root.flash();
    for (int i : {0, 2, 3, 4, 5, 6}) EXPECT_EQ(after[StageRoot::device(i)], before[StageRoot::device(i)]) << i;
    // The expected directory is the old mtd7 content with only the zImage entry's data_length
    // changed, at byte 256 of the device.
    std::string directory = before["/dev/mtd7"];
    const std::uint32_t length = 0x2C0A1;
    std::memcpy(directory.data() + 256 + offsetof(VEXAFISENTRY, data_length), &length, 4);
    EXPECT_EQ(after["/dev/mtd7"], directory);
    EXPECT_EQ(progress().substr(0, 6), "P:100:");

    // The roll-back restores the kernel alone, byte for byte.
    root.clear_requests();
    // Only mtd1 was written, so the roll-back erases only mtd1.
    ASSERT_EQ(UPDTRollBack(ctx, fis.data(), count()), 0);
    EXPECT_THAT(root.requests("MEMERASE"), testing::ElementsAre("MEMERASE mtd1 0x00000000 0x00040000"));
    EXPECT_EQ(root.flash(), before);
}

// A kernel of 6 blocks does not fit its 4-block partition. mtd1 grows to 0x60000, and rd.gz and
// AllLib.tgz each move up two blocks: mtd2 moves from 0x50060000 to 0x50080000, and mtd3 moves to
// 0x500c0000.
TEST_F(FlashStage, AKernelTwoBlocksLargerMovesItsNeighboursAndRollsBack) {
    root.put_image("zImage", new_image("zImage", 6 * kBlock));
    root.put_image("rd.bin", new_image("rd.gz", 0x28000));
    root.put_image("AllLib.tgz", new_image("AllLib.tgz", 0x20000));
    ASSERT_EQ(write_patch(), 0);
    EXPECT_THAT(root.syslog(), HasSubstr("NEED RESIZE THE PARTITION"));
    EXPECT_THAT(root.requests("SETGEOMETRY"),
                testing::ElementsAre("SETGEOMETRY mtd1 0x50020000 0x00060000", "SETGEOMETRY mtd2 0x50080000 0x00040000",
                                     "SETGEOMETRY mtd3 0x500c0000 0x00040000"));
    EXPECT_EQ(root.partition(1), new_image("zImage", 6 * kBlock));
    // Each partition left at 4 blocks holds its image followed by 0xFF.
    EXPECT_EQ(root.partition(2), erased_to(new_image("rd.gz", 0x28000), 4 * kBlock));
    EXPECT_EQ(root.partition(3), erased_to(new_image("AllLib.tgz", 0x20000), 4 * kBlock));
    const VEXAFISENTRY moved = root.fis_entry("rd.gz");
    EXPECT_EQ(moved.flash_base, 0x50080000u);
    EXPECT_EQ(root.fis_entry("AllLib.tgz").size, 4 * kBlock);
    auto after = root.flash();
    for (int i : {0, 4, 5, 6}) EXPECT_EQ(after[StageRoot::device(i)], before[StageRoot::device(i)]) << i;
    // mtd3 ends at 0x500c0000 + 0x40000 = 0x50100000, where vendor stays unmoved.
    EXPECT_EQ(root.fis_entry("vendor").flash_base, 0x50100000u);

    ASSERT_EQ(UPDTRollBack(ctx, fis.data(), count()), 0);
    EXPECT_EQ(root.flash(), before);
    // The roll-back restores the geometry as well: mtd2's offset is back at 0x50060000.
    EXPECT_EQ(root.read("/sys/vexa/mtd2.offset"), "0x50060000\n");
}

// On the bantam board the kernel lies just below the fixed vendor partition:
// growing it would erase the vendor's data, so nothing is written.
TEST(BantamResize, AnOverlappingLayoutIsRefusedBeforeAnyErase) {
    // On this board the directory lives on /dev/mtd5, and board table set 1 applies.
    StageRoot root(vexa::platform::bantam_flash_layout());
    UPDTCONTEXT ctx;
    std::snprintf(ctx.szPatchDir, sizeof ctx.szPatchDir, "%s", "/volume1/upd@te");
    std::snprintf(ctx.szDevMtdPartition, sizeof ctx.szDevMtdPartition, "%s", "/dev/mtd5");
    UPDTSelectBoardTables(ctx, 1);
    root.put_image("zImage", new_image("zImage", 0xD0000 + 1));
    root.put_image("rd.bin", new_image("rd.gz", 0x10000));
    const auto fis = root.fis_entries();
    const auto before = root.flash();
    ASSERT_EQ(UPDTInitPatchInfo(ctx, fis.data(), 6), 0);
    ASSERT_EQ(UPDTBackupOldPartition(ctx, fis.data(), 6), 0);
    root.clear_requests();
    // The write fails with -1 before any erase or geometry request.
    EXPECT_EQ(UPDTDoPatch(ctx, fis.data(), 6), -1);
    EXPECT_THAT(root.syslog(), HasSubstr("[zImage] would overlap [vendor]"));
    EXPECT_THAT(root.syslog(), HasSubstr("UPDTDoPatch("));
    EXPECT_TRUE(root.requests("MEMERASE").empty());
    EXPECT_TRUE(root.requests("SETGEOMETRY").empty());
    // The plan was left as it was: the roll-back restores the two marked partitions alone.
    ASSERT_EQ(UPDTRollBack(ctx, fis.data(), 6), 0);
    EXPECT_EQ(root.requests("MEMERASE").size(), 2u);
    EXPECT_EQ(root.flash(), before);
}

// Each fault line names a request kind, a device and, in its last number, which occurrence of that
// request fails. Counting begins with the stage's creation.
TEST_F(FlashStage, ThreeAttemptsThenRollBack) {
    struct Case {
        const char* what;
        const char* faults;
        bool resize;
        int result;
        std::size_t erases;  // of the partition that meets the faults
    };
    // With verify failing twice, the third attempt passes after three erases. A failing second
    // write costs one retry, so two erases. Unlock precedes erase, so failed unlocks leave zero
    // erases. A refused directory entry is not retried, so one erase.
    const Case cases[] = {
        {"verify fails twice, then passes", "flip mtd1 0x14000 1\nflip mtd1 0x14000 2\n", false, 0, 3},
        {"verify fails three times", "flip mtd1 0x14000 1\nflip mtd1 0x14000 2\nflip mtd1 0x14000 3\n", false, -1, 3},
        {"a write fails once", "write mtd1 2\n", false, 0, 2},
        {"erase fails three times", "erase mtd1 1\nerase mtd1 2\nerase mtd1 3\n", false, -1, 3},
        {"unlock fails three times", "unlock mtd1 1\nunlock mtd1 2\nunlock mtd1 3\n", false, -1, 0},
        {"the last moved partition fails three times", "write mtd3 1\nwrite mtd3 2\nwrite mtd3 3\n", true, -1, 3},
        {"the directory refuses the entry: no retry", "fisentry mtd7 1\n", false, -1, 1},
    };
    // A fatal check ends only the case it is in.
    const auto run_case = [this](const Case& c) {
        // Every case builds a fresh StageRoot, so the fault counts and the flash start clean; only
        // ctx carries over.
        StageRoot stage;
        std::snprintf(ctx.szPatchDir, sizeof ctx.szPatchDir, "%s", "/volume1/upd@te");
        UPDTSelectBoardTables(ctx, 0);
        const auto entries = stage.fis_entries();
        const auto start = stage.flash();
        // In the resize case the faults hit mtd3, the last partition moved, so its erases are
        // counted.
        const int target = c.resize ? 3 : 1;
        // 0x30000 bytes fits the 4-block kernel partition; 6 blocks forces the resize.
        stage.put_image("zImage", new_image("zImage", c.resize ? 6 * kBlock : 0x30000));
        if (c.resize) {
            stage.put_image("rd.bin", new_image("rd.gz", 0x28000));
            stage.put_image("AllLib.tgz", new_image("AllLib.tgz", 0x20000));
        }
        ASSERT_EQ(UPDTInitPatchInfo(ctx, entries.data(), static_cast<int>(entries.size())), 0);
        ASSERT_EQ(UPDTBackupOldPartition(ctx, entries.data(), static_cast<int>(entries.size())), 0);
        // Faults and the request log start only after the backup, so the counts cover the write
        // alone.
        stage.set_faults(c.faults);
        stage.clear_requests();
        EXPECT_EQ(UPDTDoPatch(ctx, entries.data(), static_cast<int>(entries.size())), c.result);
        EXPECT_EQ(stage.requests("MEMERASE mtd" + std::to_string(target)).size(), c.erases);
        if (c.result == 0) {
            EXPECT_EQ(stage.partition(1).substr(0, 0x30000), new_image("zImage", 0x30000));
            // Each new attempt starts the count again from the partition's start.
            EXPECT_EQ(stage.read("/tmp/update.progress").substr(0, 6), "P:100:");
            return;
        }
        // The "3 counts failed" line is expected only when all three attempts were used.
        if (c.erases == 3) {
            EXPECT_THAT(stage.syslog(), HasSubstr("Try to Update [/dev/mtd" + std::to_string(target) +
                                                  "] 3 counts failed ..."));
        }
        // Faults are cleared so that the roll-back runs undisturbed and must bring back the
        // starting flash exactly.
        stage.set_faults("");
        ASSERT_EQ(UPDTRollBack(ctx, entries.data(), static_cast<int>(entries.size())), 0);
        EXPECT_EQ(stage.flash(), start);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run_case(c);
    }
}

// After a resize wrote mtd1 to mtd3, faults meet the roll-back's own requests:
// each partition has three attempts, and one that fails them all keeps
// neither the others from being restored nor itself from being reported.
TEST_F(FlashStage, TheRollBackRetriesEachPartitionAndGoesOn) {
    struct Case {
        const char* what;
        const char* faults;  // counts go on from the write's: one erase, geometry, read-back each, three entries
        std::vector<int> unrestored;
        std::size_t erases_of_mtd2;
    };
    // The write used erase 1 of mtd2, so "erase mtd2 2" hits the roll-back's first try. A failed
    // geometry request is retried before any erase, leaving one erase. The write made three
    // entries, so entry 5 is mtd2's during the roll-back. With mtd1's unlock failing, mtd2 still
    // gets its single erase.
    const Case cases[] = {
        {"an erase fails once", "erase mtd2 2\n", {}, 2},
        {"the read-back differs once", "flip mtd2 0x100 2\n", {}, 2},
        {"the geometry request fails once", "geometry mtd2 2\n", {}, 1},
        {"the directory refuses the entry once", "fisentry mtd7 5\n", {}, 2},
        {"one partition fails every attempt", "erase mtd2 2\nerase mtd2 3\nerase mtd2 4\n", {2}, 3},
        {"two partitions fail every attempt",
         "unlock mtd1 2\nunlock mtd1 3\nunlock mtd1 4\nerase mtd3 2\nerase mtd3 3\nerase mtd3 4\n", {1, 3}, 1},
    };
    // Indexed by device number to build each partition's "could not be restored" message.
    const char* names[] = {"RedBoot", "zImage", "rd.gz", "AllLib.tgz"};
    const auto run_case = [&](const Case& c) {
        StageRoot stage;
        std::snprintf(ctx.szPatchDir, sizeof ctx.szPatchDir, "%s", "/volume1/upd@te");
        UPDTSelectBoardTables(ctx, 0);
        const auto entries = stage.fis_entries();
        const auto start = stage.flash();
        stage.put_image("zImage", new_image("zImage", 6 * kBlock));
        stage.put_image("rd.bin", new_image("rd.gz", 0x28000));
        stage.put_image("AllLib.tgz", new_image("AllLib.tgz", 0x20000));
        stage.set_faults(c.faults);
        ASSERT_EQ(UPDTInitPatchInfo(ctx, entries.data(), static_cast<int>(entries.size())), 0);
        ASSERT_EQ(UPDTBackupOldPartition(ctx, entries.data(), static_cast<int>(entries.size())), 0);
        // The write must succeed; each fault is numbered so that it falls on a roll-back request.
        ASSERT_EQ(UPDTDoPatch(ctx, entries.data(), static_cast<int>(entries.size())), 0);
        stage.clear_requests();

        // The roll-back returns -1 when any partition stays unrestored, yet it still restores all
        // the others.
        EXPECT_EQ(UPDTRollBack(ctx, entries.data(), static_cast<int>(entries.size())), c.unrestored.empty() ? 0 : -1);
        EXPECT_EQ(stage.requests("MEMERASE mtd2").size(), c.erases_of_mtd2);
        const auto after = stage.flash();
        for (int i = 1; i <= 3; ++i) {
            const bool failed = std::find(c.unrestored.begin(), c.unrestored.end(), i) != c.unrestored.end();
            const std::string device = StageRoot::device(i);
            // Each device must match its start exactly when it is not listed as unrestored.
            EXPECT_EQ(after.at(device) == start.at(device), !failed) << device;
            const std::string reported = "The partition [" + std::string(names[i]) + "] could not be restored.";
            // Each partition that failed is named in the update log; no restored one is.
            EXPECT_EQ(stage.read("/var/log/vexaupdate.log").find(reported) != std::string::npos, failed) << device;
        }
        if (c.unrestored.empty()) {
            EXPECT_EQ(after, start);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run_case(c);
    }
}

// With empty images the byte total is zero. The write still fails at 60 rather than computing a
// percentage from a zero total.
TEST_F(FlashStage, EmptyImagesFailAtSixtyWithoutDividingByZero) {
    root.put_image("zImage", "");
    root.put_image("rd.bin", "");
    EXPECT_EQ(write_patch(), -1);
    EXPECT_EQ(progress().substr(0, 5), "P:60:");
    // Three attempts, each starting with an erase of mtd1.
    EXPECT_EQ(root.requests("MEMERASE mtd1").size(), 3u);
    ASSERT_EQ(UPDTRollBack(ctx, fis.data(), count()), 0);
    EXPECT_EQ(root.flash(), before);
}

TEST_F(FlashStage, ABackupThatFailsStopsBeforeAnyErase) {
    struct Case {
        const char* what;
        std::function<void(StageRoot&, std::vector<VEXAFISENTRY>&)> arrange;
        const char* logged;
    };
    const Case cases[] = {
        {"a directory entry without a device",
         [](StageRoot&, std::vector<VEXAFISENTRY>& entries) {
             // A copy of the zImage entry renamed kernel2 is inserted; no device is found for it,
             // so the backup fails with "fail to get device path".
             entries.insert(entries.begin() + 2, entries[1]);
             std::memcpy(entries[2].name, "kernel2\0", 8);
         },
         "fail to get device path"},
        {"dd fails", [](StageRoot& r, std::vector<VEXAFISENTRY>&) { r.failing_dd("3\n"); }, "ret = 1"},
        {"the backup directory cannot be made",
         [](StageRoot& r, std::vector<VEXAFISENTRY>&) { r.stand_in("mkdir", "#!/bin/sh\nexit 4\n"); },
         "/bin/mkdir -p " /* the whole line is reported with mkdir's status */},
    };
    // Each case gets a fresh stage and its own copy of the entries, which the arrange step may
    // change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StageRoot stage;
        std::snprintf(ctx.szPatchDir, sizeof ctx.szPatchDir, "%s", "/volume1/upd@te");
        UPDTSelectBoardTables(ctx, 0);
        auto entries = stage.fis_entries();
        c.arrange(stage, entries);
        EXPECT_EQ(UPDTBackupOldPartition(ctx, entries.data(), static_cast<int>(entries.size())), -1);
        EXPECT_THAT(stage.syslog(), HasSubstr(c.logged));
        // The backup runs before any write, so its failure must leave the flash untouched.
        EXPECT_TRUE(stage.requests("MEMERASE").empty());
    }
    // A separate check: the rm and mkdir run as one logged line, and mkdir's exit status 4 is
    // appended to the whole line.
    StageRoot stage;
    stage.stand_in("mkdir", "#!/bin/sh\nexit 4\n");
    std::snprintf(ctx.szPatchDir, sizeof ctx.szPatchDir, "%s", "/volume1/upd@te");
    auto entries = stage.fis_entries();
    UPDTBackupOldPartition(ctx, entries.data(), static_cast<int>(entries.size()));
    EXPECT_THAT(stage.syslog(), HasSubstr("b@ckup; " + stage.path("/bin/mkdir") + " -p " + stage.patch_dir() +
                                          "/b@ckup], ret = 4"));
}

TEST_F(FlashStage, PathsReachTheProgramsAsArgumentsNotThroughAShell) {
    // Quotes, $(...) and ; would create pwned or pwned2 if the path went through a shell; passed
    // as an argument, it is just a directory name.
    const std::string system_dir = "/volume1/upd@te 'it''s' $(touch pwned) ; touch pwned2";
    const std::string dir = root.path(system_dir);
    std::filesystem::create_directories(dir);
    std::snprintf(ctx.szPatchDir, sizeof ctx.szPatchDir, "%s", system_dir.c_str());
    // A stale file in b@ckup must be gone after the backup's rm -rf.
    root.write(dir.substr(root.dir().size()) + "/b@ckup/stale", "old");
    ASSERT_EQ(UPDTBackupOldPartition(ctx, fis.data(), count()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/b@ckup/stale"));
    EXPECT_EQ(root.read(dir.substr(root.dir().size()) + "/b@ckup/mtd_zImage"), before["/dev/mtd1"]);
    for (const char* planted : {"pwned", "pwned2"}) {
        SCOPED_TRACE(planted);
        // Neither file may appear in the working directory or in the patch directory.
        EXPECT_FALSE(std::filesystem::exists(planted));
        EXPECT_FALSE(std::filesystem::exists(dir + "/" + planted));
    }
}

TEST_F(FlashStage, CopyAndVerifyStreamAndMoveTheProgressLine) {
    // Two marked partitions of 1000 and 3000 bytes: 65 after the first is
    // written, 70 after it is verified.
    root.put_image("small", std::string(1000, 'a'));
    const std::string image = "/volume1/upd@te/small";
    // Each byte counts twice, once when written and once when verified. The line runs 60 + 40 ×
    // done / total: 1000 of 8000 gives 65, and 2000 gives 70.
    ctx.patchBytesTotal = 2 * (1000 + 3000);
    ctx.patchBytesDone = 0;
    // The partition is erased first, as the write expects erased flash.
    ASSERT_EQ(VEXAMTDErasePartition("/dev/mtd1"), 0);
    ASSERT_EQ(UPDTCopyFile(ctx, image.c_str(), "/dev/mtd1", 1000, 16384), 0);
    EXPECT_EQ(progress().substr(0, 5), "P:65:");
    ASSERT_EQ(UPDTVerifyFile(ctx, image.c_str(), "/dev/mtd1", 1000, 8192), 0);
    EXPECT_EQ(progress().substr(0, 5), "P:70:");

    // Refused without a word: nothing to copy, no buffer, no path.
    EXPECT_EQ(UPDTCopyFile(ctx, image.c_str(), "/dev/mtd1", 0, 16384), -1);
    EXPECT_EQ(UPDTCopyFile(ctx, image.c_str(), "/dev/mtd1", 1000, 0), -1);
    EXPECT_EQ(UPDTVerifyFile(ctx, nullptr, "/dev/mtd1", 1000, 8192), -1);
    EXPECT_EQ(UPDTVerifyFile(ctx, image.c_str(), "/dev/mtd1", 0, 8192), -1);

    // A byte that reads back wrong is reported with the start of its buffer.
    const std::string big = new_image("big", 0x6000);
    root.put_image("big", big);
    const std::string big_path = "/volume1/upd@te/big";
    ASSERT_EQ(VEXAMTDErasePartition("/dev/mtd1"), 0);
    ASSERT_EQ(UPDTCopyFile(ctx, big_path.c_str(), "/dev/mtd1", big.size(), 16384), 0);
    root.set_faults("flip mtd1 0x4010 1\n");
    EXPECT_EQ(UPDTVerifyFile(ctx, big_path.c_str(), "/dev/mtd1", big.size(), 8192), -1);
    EXPECT_THAT(root.syslog(), HasSubstr("updater:"));
    EXPECT_THAT(root.syslog(), HasSubstr("(UPDTVerifyFile) compare file [" + big_path +
                                         "] vs [/dev/mtd1] error at offset 0x4000"));
    // A file shorter than the length asked for is copied all the same, and said so.
    EXPECT_EQ(UPDTVerifyFile(ctx, big_path.c_str(), "/dev/mtd1", big.size() + 5, 8192), 0);
    EXPECT_THAT(root.syslog(), HasSubstr("only 24576 bytes, 24581 bytes needed"));
    EXPECT_EQ(UPDTCopyFile(ctx, (big_path + ".missing").c_str(), "/dev/mtd1", 10, 16384), -1);
    // Error 2 is ENOENT from the open.
    EXPECT_THAT(root.syslog(), HasSubstr("(UPDTCopyFile) open [" + big_path + ".missing] error: (2)"));
}

TEST_F(FlashStage, TheProgressLineIsWrittenOnlyWhenItChanges) {
    const std::string image = new_image("steps", 64 * 1024);
    root.put_image("steps", image);
    const std::string file = "/volume1/upd@te/steps";
    root.write("/tmp/update.progress", "");
    // inotify counts each close after a write of the progress file.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Opens are watched too: the kernel merges an event into an identical one just before it.
    ASSERT_GE(inotify_add_watch(watch, root.path("/tmp/update.progress").c_str(), IN_OPEN | IN_CLOSE_WRITE), 0);
    ctx.patchBytesTotal = 2 * image.size();
    ctx.patchBytesDone = 0;
    ASSERT_EQ(VEXAMTDErasePartition("/dev/mtd3"), 0);
    // 64 buffers of 1 KiB take the line through 60 to 80: 21 values, 21 writes.
    ASSERT_EQ(UPDTCopyFile(ctx, file.c_str(), "/dev/mtd3", image.size(), 1024), 0);
    std::size_t writes = 0;
    alignas(inotify_event) char events[4096];
    // The descriptor is non-blocking, so read returns -1 once the queue is empty and the loop
    // ends.
    for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
        for (char* at = events; at < events + got;) {
            const auto* event = reinterpret_cast<inotify_event*>(at);
            if (event->mask & IN_CLOSE_WRITE) ++writes;
            // Each event is its fixed header followed by len bytes of name.
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    // Copying half the total moves the line from 60 to 80. That is 21 distinct values, one write
    // each.
    EXPECT_EQ(writes, 21u);
    EXPECT_EQ(progress().substr(0, 5), "P:80:");
}

// Runs the fixture on the bantam layout, whose directory is on mtd5.
class FisRecovery : public FlashStage {
protected:
    FisRecovery() : FlashStage(vexa::platform::bantam_flash_layout()) {}
};

TEST_F(FisRecovery, RewritesTheDirectoryFromTheBuiltInImage) {
    // Filling mtd5 with 0x55 spoils the directory. Recovery writes a 1536-byte image, and the rest
    // of the device reads as erased 0xFF.
    root.set_partition(5, std::string(0x10000, '\x55'));
    ASSERT_EQ(RecoverFISDirTable_Q20RPlus_V284(ctx), 0);
    // The built-in directory is the bantam board's factory layout.
    EXPECT_EQ(root.partition(5), before["/dev/mtd5"].substr(0, 1536) + std::string(0x10000 - 1536, '\xFF'));
    const auto entries = root.fis_entries();
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_STREQ(entries[4].name, "RedBoot Config");
    EXPECT_EQ(entries[5].data_length, 0x600u);
    // The device is locked again after the rewrite.
    EXPECT_TRUE(root.locked(5));
}

TEST_F(FisRecovery, FailuresLeaveTheDeviceLocked) {
    struct Case {
        const char* faults;
        const char* logged;
        int code;  // the error state, 0 where the failing step sets none
    };
    const Case cases[] = {
        {"unlock mtd5 1\n", "VEXAMTDUnlockPartition(/dev/mtd5) fail", 0},
        {"erase mtd5 1\n", "VEXAMTDErasePartition(/dev/mtd5) fail", 0},
        {"write mtd5 1\n", "write(/dev/mtd5) fail", ERR_READ_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        StageRoot stage(vexa::platform::bantam_flash_layout());
        std::snprintf(ctx.szDevMtdPartition, sizeof ctx.szDevMtdPartition, "%s", "/dev/mtd5");
        stage.set_faults(c.faults);
        // The error code is reset so that only this call's setting is seen.
        VLIBErrSetCode(0);
        EXPECT_EQ(RecoverFISDirTable_Q20RPlus_V284(ctx), -1);
        EXPECT_THAT(stage.syslog(), HasSubstr(c.logged));
        EXPECT_EQ(VLIBErrGet(), c.code);
        EXPECT_TRUE(stage.locked(5));
    }
    // A device too short for the image: the write that makes no progress fails.
    StageRoot stage(vexa::platform::bantam_flash_layout());
    // 1000 bytes is less than the 1536-byte image.
    stage.set_partition(5, std::string(1000, '\0'));
    EXPECT_EQ(RecoverFISDirTable_Q20RPlus_V284(ctx), -1);
    EXPECT_THAT(stage.syslog(), HasSubstr("write(/dev/mtd5) fail"));
}

// The single-device layout: mtd0 holds eight partitions, and the table is read from the driver in
// SetUp.
class SingleDevice : public FlashStage {
protected:
    SingleDevice() : FlashStage(vexa::test::small_msys_layout()) {}

    void SetUp() override {
        FlashStage::SetUp();
        ASSERT_EQ(UPDTMSysGetPartitionInfo(ctx, table), 8);
    }
    // Same order as the base write_patch, with the single-device calls. repartitioned reports
    // whether the partition table changed, which the roll-back needs.
    int write_patch(int* repartitioned) {
        if (UPDTMSysInitPatchInfo(ctx, table, 8) != 0) return -2;
        if (UPDTBackupOldPartition(ctx, table, 8) != 0) return -3;
        root.clear_requests();
        return UPDTMSysDoPatch(ctx, table, 8, repartitioned);
    }

    VEXAFISENTRY table[8] = {};
};

TEST_F(SingleDevice, PartitionTableComesFromTheDriver) {
    const auto& layout = root.layout();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(testing::Message() << "partition " << i);
        const auto& p = layout.partitions[static_cast<std::size_t>(i)];
        EXPECT_EQ(std::string(table[i].name), p.name);
        EXPECT_EQ(table[i].flash_base, p.flash_base);
        EXPECT_EQ(table[i].size, p.size);
        EXPECT_EQ(table[i].data_length, p.data_length);
    }
}

// The kernel partition has 8 blocks, so a 7-block image needs no repartition and only zImage is
// written.
TEST_F(SingleDevice, AnImageThatFitsIsWrittenAlone) {
    root.put_image("zImage", new_image("zImage", 7 * kMsysBlock));
    int repartitioned = 0;
    ASSERT_EQ(write_patch(&repartitioned), 0);
    EXPECT_EQ(repartitioned, 0);
    EXPECT_TRUE(root.requests("FORMAT").empty());
    EXPECT_EQ(root.partition(1).substr(0, 7 * kMsysBlock), new_image("zImage", 7 * kMsysBlock));
    EXPECT_THAT(root.syslog(), HasSubstr("szCmd=[" + root.path("/bin/dd") + " if=\"" + root.patch_dir() +
                                         "/zImage\" of=\"" + root.path("/dev/mtd1") + "\" bs=16384]"));
    EXPECT_THAT(root.syslog(), HasSubstr("UPDTMSysDoPatch: skip updating [rd.gz]"));
    EXPECT_EQ(progress().substr(0, 5), "P:70:");
    ASSERT_EQ(UPDTMSysRollBack(ctx, table, 8, repartitioned), 0);
    EXPECT_EQ(root.flash(), before);
}

// 10 blocks exceed the kernel's 8. AllLib.tgz gives up 2 of its 8 blocks: 4+8+8+8 and 4+10+8+6
// both make 28. The whole device is formatted to 967 blocks first.
TEST_F(SingleDevice, AResizeRepartitionsAndRewritesEverything) {
    root.put_image("zImage", new_image("zImage", 10 * kMsysBlock));
    root.put_image("AllLib.tgz", new_image("AllLib.tgz", 3 * kMsysBlock));
    int repartitioned = 0;
    ASSERT_EQ(write_patch(&repartitioned), 0);
    EXPECT_EQ(repartitioned, 1);
    EXPECT_THAT(root.requests("FORMAT"), testing::ElementsAre("FORMAT mtd0 967"));
    EXPECT_THAT(root.requests("SETPARTITIONS"), testing::ElementsAre("SETPARTITIONS mtd0 4 10 8 6 1 1 1 1"));
    // Partitions without an image get their own backup back.
    for (int i : {0, 2, 4, 5, 6, 7}) EXPECT_EQ(root.partition(i), before[StageRoot::device(i)]) << i;
    EXPECT_EQ(root.partition(1), new_image("zImage", 10 * kMsysBlock));

    // The roll-back puts the old table 4 8 8 8 back.
    ASSERT_EQ(UPDTMSysRollBack(ctx, table, 8, repartitioned), 0);
    EXPECT_THAT(root.requests("SETPARTITIONS"), testing::ElementsAre("SETPARTITIONS mtd0 4 10 8 6 1 1 1 1",
                                                                     "SETPARTITIONS mtd0 4 8 8 8 1 1 1 1"));
    EXPECT_EQ(root.flash(), before);
}

// The kernel's two extra blocks come from AllLib.tgz, which the patch does
// not carry: it shrinks from 8 blocks to 6 and gets back its 3 blocks of
// data, not its whole old partition, which the device would refuse.
TEST_F(SingleDevice, APartitionThatShrinksKeepsItsData) {
    root.put_image("zImage", new_image("zImage", 10 * kMsysBlock));
    int repartitioned = 0;
    ASSERT_EQ(write_patch(&repartitioned), 0) << root.syslog();
    EXPECT_THAT(root.requests("SETPARTITIONS"), testing::ElementsAre("SETPARTITIONS mtd0 4 10 8 6 1 1 1 1"));
    // mtd3 now has 6 blocks, which hold the first 6 blocks of its old content.
    EXPECT_EQ(root.partition(3), before["/dev/mtd3"].substr(0, 6 * kMsysBlock));
    // count=3 restores only AllLib.tgz's 3 blocks of data.
    EXPECT_THAT(root.syslog(), HasSubstr("/b@ckup/mtd_AllLib.tgz\" of=\"" + root.path("/dev/mtd3") +
                                         "\" bs=16384 count=3]"));
    EXPECT_THAT(root.syslog(), HasSubstr("/b@ckup/mtd_rd.gz\" of=\"" + root.path("/dev/mtd2") + "\" bs=16384]"));
    ASSERT_EQ(UPDTMSysRollBack(ctx, table, 8, repartitioned), 0);
    EXPECT_EQ(root.flash(), before);
}

// If the format fails, repartitioned stays 0 and the roll-back does not format, so one format in
// all. If the format succeeds and the partition request fails, repartitioned is 1 and the
// roll-back formats again, so two.
TEST_F(SingleDevice, RollBackRepartitionsWheneverTheFormatWentThrough) {
    struct Case {
        const char* faults;
        int repartitioned;
        std::size_t formats;  // in the write and the roll-back together
    };
    // A fatal check ends only the case it is in.
    const auto run_case = [this](const Case& c) {
        StageRoot stage(vexa::test::small_msys_layout());
        std::snprintf(ctx.szPatchDir, sizeof ctx.szPatchDir, "%s", "/volume1/upd@te");
        VEXAFISENTRY records[8] = {};
        ASSERT_EQ(UPDTMSysGetPartitionInfo(ctx, records), 8);
        const auto start = stage.flash();
        stage.put_image("zImage", new_image("zImage", 10 * kMsysBlock));
        stage.put_image("AllLib.tgz", new_image("AllLib.tgz", 3 * kMsysBlock));
        ASSERT_EQ(UPDTMSysInitPatchInfo(ctx, records, 8), 0);
        ASSERT_EQ(UPDTBackupOldPartition(ctx, records, 8), 0);
        stage.set_faults(c.faults);
        int repartitioned = 0;
        EXPECT_EQ(UPDTMSysDoPatch(ctx, records, 8, &repartitioned), -1);
        EXPECT_EQ(repartitioned, c.repartitioned);
        EXPECT_EQ(UPDTMSysRollBack(ctx, records, 8, repartitioned), 0);
        EXPECT_EQ(stage.requests("FORMAT").size(), c.formats);
        EXPECT_EQ(stage.flash(), start);
    };
    for (const Case& c : {Case{"format mtd0 1\n", 0, 1}, Case{"setparts mtd0 1\n", 1, 2}}) {
        SCOPED_TRACE(c.faults);
        run_case(c);
    }
}

// With a group update every image must be present before formatting. RedBoot.msys is missing, so
// the call returns -1 with nothing formatted.
TEST_F(SingleDevice, GroupUpdateNeedsEveryImageBeforeFormatting) {
    ctx.blGroupUpdate = 1;
    root.put_image("zImage", new_image("zImage", 10 * kMsysBlock));
    ASSERT_EQ(UPDTMSysInitPatchInfo(ctx, table, 8), 0);
    int repartitioned = 0;
    EXPECT_EQ(UPDTMSysDoPatch(ctx, table, 8, &repartitioned), -1);
    ctx.blGroupUpdate = 0;
    EXPECT_THAT(root.syslog(), HasSubstr("UPDTMSysDoPatch("));
    EXPECT_THAT(root.syslog(), HasSubstr("): failed to update. [RedBoot.msys] does not exist"));
    EXPECT_TRUE(root.requests("FORMAT").empty());
    EXPECT_EQ(root.flash(), before);
}

TEST_F(SingleDevice, APlanBeyond967BlocksEndsWith19BeforeTheBackup) {
    // The other partitions' data takes 15 blocks; a kernel of 953 makes 968.
    const std::string kernel = root.patch_dir() + "/zImage";
    root.put_image("zImage", "");
    // truncate sets the file to 953 blocks without writing data.
    ASSERT_EQ(truncate(kernel.c_str(), 953 * kMsysBlock), 0);
    char stage = 'A';
    // 15 + 953 = 968 blocks exceed 967, so the update returns 19 at stage 'P' and makes no backup
    // directory.
    EXPECT_EQ(UPDTMSysUpdate(ctx, &stage), 19);
    EXPECT_EQ(stage, 'P');
    EXPECT_THAT(root.syslog(), HasSubstr("the binary size exceeds flash size limit(total = 968 blocks)"));
    EXPECT_FALSE(root.exists("/volume1/upd@te/b@ckup"));
    EXPECT_EQ(root.flash(), before);
}

TEST_F(SingleDevice, AMigrationFailureAfterTheWriteRollsBackAndStillMovesTheArchive) {
    root.put_image("zImage", new_image("zImage", 10 * kMsysBlock));
    root.put_image("AllLib.tgz", new_image("AllLib.tgz", 3 * kMsysBlock));
    root.put_image("hda1.tgz", "archive");
    // A hard migration step cannot remove what it must: a directory with content.
    root.write("/usr/vexa/etc/manutil.conf/keep", "");
    std::snprintf(ctx.szVolume, sizeof ctx.szVolume, "%s", "/volume1");
    char stage = 'A';
    // Failing migration after the write gives 17 at stage 'C'. Both the write and the roll-back
    // format, and the archive still moves to /volume1/VexaUpgrade.tar.gz.
    EXPECT_EQ(UPDTMSysUpdate(ctx, &stage), 17);
    EXPECT_EQ(stage, 'C');
    EXPECT_THAT(root.requests("FORMAT"), testing::ElementsAre("FORMAT mtd0 967", "FORMAT mtd0 967"));
    EXPECT_EQ(root.flash(), before);
    EXPECT_THAT(root.syslog(), HasSubstr("UPDTMSysRollBack("));
    EXPECT_THAT(root.syslog(), Not(HasSubstr("UPDTRollBack() fail")));
    EXPECT_EQ(root.read("/volume1/VexaUpgrade.tar.gz"), "archive");
    EXPECT_FALSE(root.exists("/volume1/upd@te/hda1.tgz"));
    EXPECT_FALSE(root.exists("/volume1/upd@te/b@ckup"));
}

}  // namespace
