// The patch plan: what each partition's image needs, when the plan is
// refused, and how the resize moves erase blocks and partitions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "flash_stage.hpp"
#include "flash.hpp"
#include "context.hpp"
#include "plan.hpp"
#include "plan.hpp"
#include "msys.hpp"

namespace {

using testing::HasSubstr;
using vexa::test::kBlock;
using vexa::test::kMsysBlock;
using vexa::test::StageRoot;

// snprintf with %s copies up to the buffer's size and always ends with a NUL.
void use_patch_dir(UPDTCONTEXT& ctx, const StageRoot& root) {
    std::snprintf(ctx.szPatchDir, sizeof ctx.szPatchDir, "%s", "/volume1/upd@te");
    std::snprintf(ctx.szDevMtdPartition, sizeof ctx.szDevMtdPartition, "%s", root.fis_device().c_str());
}

// The values UPDTInitPatchInfo must give one entry of ctx.patch, looked up by its index.
struct Expected {
    int index;
    std::uint32_t datalen;
    std::int32_t balance;
    std::int32_t fneedupdate;
};

TEST(PatchPlan, EachEntryTakesTheImageOrTheFisDataLength) {
    UPDTCONTEXT ctx;
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::size_t>> images;
        std::vector<Expected> expected;
    };
    // balance is the partition's blocks minus the blocks its data fills, rounded up. The kernel's
    // 4 * kBlock + 1 bytes need 5 of its 4 blocks, giving -1. rd.gz's 0x28000 bytes from the
    // directory leave 1 spare. In the last case rd.bin takes entry 2 although a larger rd.gz is
    // also present.
    const Case cases[] = {
        {"no images: data lengths from the directory, nothing marked",
         {},
         {{0, 0x18000, 0, 0}, {1, 0x30000, 1, 0}, {3, 0x20000, 4, 0}, {7, 8 * 256, 0, 0}}},
        {"an image of exactly the partition's size fits",
         {{"zImage", 4 * kBlock}},
         {{1, 4 * kBlock, 0, 1}, {2, 0x28000, 1, 0}}},
        {"one byte more needs a block more",
         {{"zImage", 4 * kBlock + 1}},
         {{1, 4 * kBlock + 1, -1, 1}}},
        {"image files have their own names",
         {{"rd.bin", 1}, {"RedBoot.msys", kBlock}, {"rd.gz", 9 * kBlock}},
         {{2, 1, 3, 1}, {0, kBlock, 1, 1}}},
    };
    // A fatal check ends only the case it is in.
    const auto run_case = [&ctx](const Case& c) {
        StageRoot root;
        use_patch_dir(ctx, root);
        // 0 selects the standard board's tables; make_plan's bantam argument 1 selects the bantam
        // layout.
        UPDTSelectBoardTables(ctx, 0);
        // Images are filled with 'x'; only their sizes matter to the plan.
        for (const auto& [file, size] : c.images) root.put_image(file, std::string(size, 'x'));
        const auto fis = root.fis_entries();
        ASSERT_EQ(UPDTInitPatchInfo(ctx, fis.data(), static_cast<int>(fis.size())), 0);
        EXPECT_EQ(ctx.eraseBlockSize, kBlock);
        for (const Expected& e : c.expected) {
            SCOPED_TRACE(testing::Message() << "entry " << e.index);
            const PATCHINFO& entry = ctx.patch[e.index];
            EXPECT_EQ(entry.datalen, e.datalen);
            EXPECT_EQ(entry.balance, e.balance);
            EXPECT_EQ(entry.fneedupdate, e.fneedupdate);
            // start comes unchanged from the FIS entry, and nadjust stays 0 until a resize.
            EXPECT_EQ(entry.start, fis[static_cast<std::size_t>(e.index)].flash_base);
            EXPECT_EQ(entry.nadjust, 0);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run_case(c);
    }
}

TEST(PatchPlan, RefusedWhenTheDirectoryOrThePatchCannotBePlannedOn) {
    UPDTCONTEXT ctx;
    struct Case {
        const char* what;
        std::function<void(StageRoot&, std::vector<VEXAFISENTRY>&)> arrange;
        const char* logged;
    };
    // The whole name field is zeroed first, so a shorter new name leaves no tail of the old one.
    auto rename = [](std::vector<VEXAFISENTRY>& fis, int i, const char* name) {
        std::memset(fis[static_cast<std::size_t>(i)].name, 0, sizeof fis[0].name);
        std::memcpy(fis[static_cast<std::size_t>(i)].name, name, std::strlen(name));
    };
    const Case cases[] = {
        {"a board partition missing", [&](StageRoot&, auto& fis) { rename(fis, 4, "vendor2"); },
         "get idx of partition 4 [vendor] fail"},
        {"no kernel entry", [&](StageRoot&, auto& fis) { rename(fis, 1, "kernel"); }, "flashsize == 0"},
        {"no FIS Directory entry", [&](StageRoot&, auto& fis) { fis.pop_back(); }, "flashsize == 0"},
        {"directory below the kernel",
         [](StageRoot&, auto& fis) { fis[7].flash_base = fis[1].flash_base; }, "ulAddrMtd7 = 50020000"},
        {"directory of size 0", [](StageRoot&, auto& fis) { fis[7].size = 0; }, "ulSizeMtd7 = 0"},
        {"erase size 0",
         [](StageRoot& root, auto&) {
             std::string mtd = root.read("/proc/mtd");
             mtd.replace(mtd.find("mtd7: 00010000 00010000"), 23, "mtd7: 00010000 00000000");
             root.write("/proc/mtd", mtd);
         },
         "gEraseBlockSize == 0"},
        {"no FIS directory device", [](StageRoot& root, auto&) { std::filesystem::remove(root.path("/dev/mtd7")); },
         "fail to get device info"},
        {"the kernel reaching into the ramdisk", [](StageRoot&, auto& fis) { fis[1].size = 5 * kBlock; },
         "[zImage] overlaps [rd.gz]"},
        {"a fixed partition inside a movable one", [](StageRoot&, auto& fis) { fis[5].flash_base = 0x500B0000; },
         "[AllLib.tgz] overlaps [vexacfg]"},
        {"a partition past the directory, the flash's last block",
         [](StageRoot&, auto& fis) { fis[5].flash_base = 0x50140000; }, "[vexacfg] lies past the end of the flash"},
        {"a partition wrapping past the top of the address space",
         [](StageRoot&, auto& fis) { fis[3].flash_base = 0xFFFF0000; }, "[AllLib.tgz] lies past the end of the flash"},
        {"images need more blocks than the flash has",
         [](StageRoot& root, auto&) { root.put_image("AllLib.tgz", std::string(7 * kBlock, 'x')); },
         "the binary size exceeds flash size limit(total = 19)"},
    };
    // Each case gets a fresh root and its own copy of the FIS table. UPDTSelectBoardTables resets
    // the shared ctx before every case.
    for (const Case& c : cases) {
        StageRoot root;
        use_patch_dir(ctx, root);
        UPDTSelectBoardTables(ctx, 0);
        auto fis = root.fis_entries();
        c.arrange(root, fis);
        EXPECT_EQ(UPDTInitPatchInfo(ctx, fis.data(), static_cast<int>(fis.size())), -1) << c.what;
        EXPECT_THAT(root.syslog(), HasSubstr(c.logged)) << c.what;
    }
    StageRoot root;
    // A null table and a count of 0 are refused as well.
    EXPECT_EQ(UPDTInitPatchInfo(ctx, nullptr, 8), -1);
    const auto fis = root.fis_entries();
    EXPECT_EQ(UPDTInitPatchInfo(ctx, fis.data(), 0), -1);
    EXPECT_THAT(root.syslog(), HasSubstr("UPDTInitPatchInfo"));
}

// A plan on the standard board's names with the given geometry in blocks and spare blocks.
struct Row {
    std::uint32_t start;
    std::uint32_t size;
    std::int32_t balance;
};

// Builds a plan without UPDTInitPatchInfo: one entry per row, named from the board tables, with
// start and size scaled by kBlock and the remaining fields 0. rows must not outnumber the board's
// entries.
std::vector<PATCHINFO> make_plan(UPDTCONTEXT& ctx, int bantam, const std::vector<Row>& rows) {
    UPDTSelectBoardTables(ctx, bantam);
    // Set directly because no device is read here.
    ctx.eraseBlockSize = kBlock;
    std::vector<PATCHINFO> plan;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const UPDTBOARDENTRY& board = ctx.board[i];
        plan.push_back(PATCHINFO{board.part, board.file, rows[i].start * kBlock, 0, rows[i].size * kBlock,
                                 rows[i].balance, 0, 0});
    }
    return plan;
}

// The standard small board: RedBoot 0+2, zImage 2+4, rd.gz 6+4, AllLib 10+6, then four fixed blocks.
std::vector<Row> standard_rows(std::int32_t redboot, std::int32_t kernel, std::int32_t ramdisk, std::int32_t libs) {
    // Blocks 16 to 19 always have balance 0 here, so only the first four entries can give blocks.
    return {{0, 2, redboot}, {2, 4, kernel}, {6, 4, ramdisk}, {10, 6, libs},
            {16, 1, 0},      {17, 1, 0},      {18, 1, 0},       {19, 1, 0}};
}

TEST(PatchPlan, ResizeTakesBlocksFromTheRoomiestMovablePartition) {
    UPDTCONTEXT ctx;
    struct Case {
        const char* what;
        std::vector<Row> rows;
        // Per entry: start and size in blocks after the resize, and the mark.
        std::vector<Row> after;
        std::vector<std::int32_t> marked;
        std::vector<std::int32_t> nadjust;
    };
    // In the first case the kernel needs 2 blocks. AllLib has the most spare, 4, and gives 2,
    // shrinking 6 to 4 at block 12. rd.gz keeps its 4 blocks but moves from 6 to 8, so it is
    // marked with nadjust 0. In the third case RedBoot's 3 spare outweighs rd.gz's 3 by index
    // order, so the kernel starts at block 1.
    const Case cases[] = {
        {"kernel two blocks larger takes them from AllLib.tgz; rd.gz moves up",
         standard_rows(0, -2, 1, 4),
         {{0, 2, 0}, {2, 6, 0}, {8, 4, 1}, {12, 4, 2}, {16, 1, 0}, {17, 1, 0}, {18, 1, 0}, {19, 1, 0}},
         {0, 1, 1, 1, 0, 0, 0, 0},
         {0, 2, 0, -2, 0, 0, 0, 0}},
        {"equal donors: the lower index gives",
         standard_rows(0, -1, 3, 3),
         {{0, 2, 0}, {2, 5, 0}, {7, 3, 2}, {10, 6, 3}, {16, 1, 0}, {17, 1, 0}, {18, 1, 0}, {19, 1, 0}},
         {0, 1, 1, 0, 0, 0, 0, 0},
         {0, 1, -1, 0, 0, 0, 0, 0}},
        {"entry 0 with the largest balance gives first, the boot loader included",
         standard_rows(3, -1, 3, 2),
         {{0, 1, 2}, {1, 5, 0}, {6, 4, 3}, {10, 6, 2}, {16, 1, 0}, {17, 1, 0}, {18, 1, 0}, {19, 1, 0}},
         {1, 1, 0, 0, 0, 0, 0, 0},
         {-1, 1, 0, 0, 0, 0, 0, 0}},
    };
    // A fatal check ends only the case it is in.
    const auto run_case = [&ctx](const Case& c) {
        auto plan = make_plan(ctx, 0, c.rows);
        // 1 before and 0 after shows the resize leaves no negative balance.
        ASSERT_EQ(UPDTNeedResize(plan.data(), 8), 1);
        ASSERT_EQ(ErrUPDTAdjustPartitionSize(plan.data(), 8, kBlock), 0);
        EXPECT_EQ(UPDTNeedResize(plan.data(), 8), 0);
        for (std::size_t i = 0; i < plan.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "entry " << i);
            EXPECT_EQ(plan[i].start, c.after[i].start * kBlock);
            EXPECT_EQ(plan[i].size, c.after[i].size * kBlock);
            EXPECT_EQ(plan[i].balance, c.after[i].balance);
            EXPECT_EQ(plan[i].fneedupdate, c.marked[i]);
            EXPECT_EQ(plan[i].nadjust, c.nadjust[i]);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run_case(c);
    }
}

TEST(PatchPlan, ResizeRefusesAndLeavesThePlanAsItWas) {
    UPDTCONTEXT ctx;
    struct Case {
        const char* what;
        int bantam;
        std::vector<Row> rows;
        const char* logged;
    };
    // The bantam factory layout in blocks from 0xFFE00000: zImage 0+13,
    // vendor 13+1 and RedBoot Config 14+1 (fixed), RedBoot 16+4, rd.gz 20+11, FIS Directory 31+1.
    const std::vector<Row> bantam = {{16, 4, 0}, {0, 13, -2}, {20, 11, 3}, {13, 1, 0}, {14, 1, 0}, {31, 1, 0}};
    // In the first case only rd.gz's 1 spare block is movable, against the kernel's 2 needed. In
    // the second the 5 spare blocks of each fixed partition cannot be moved. On the bantam layout
    // the 13-block kernel at 0 would grow to 15 blocks, across vendor at block 13.
    const Case cases[] = {
        {"no partition has blocks to spare", 0, standard_rows(0, -2, 1, 0), "negative balance"},
        {"only fixed partitions have room", 0,
         {{0, 2, 0}, {2, 4, -1}, {6, 4, 0}, {10, 6, 0}, {16, 1, 5}, {17, 1, 5}, {18, 1, 5}, {19, 1, 5}},
         "negative balance"},
        {"the grown kernel would reach into the vendor partition", 1, bantam, "would overlap [vendor]"},
    };
    for (const Case& c : cases) {
        // The root is made so root.syslog() captures this case's log.
        vexa::test::TempRoot root;
        auto plan = make_plan(ctx, c.bantam, c.rows);
        const auto before = plan;
        EXPECT_EQ(ErrUPDTAdjustPartitionSize(plan.data(), static_cast<int>(plan.size()), kBlock), -1) << c.what;
        EXPECT_THAT(root.syslog(), HasSubstr(c.logged)) << c.what;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            // memcmp against the copy shows no byte of any entry changed, including fields not
            // checked by name.
            EXPECT_EQ(std::memcmp(&plan[i], &before[i], sizeof plan[i]), 0) << c.what << " entry " << i;
        }
    }
}

TEST(PatchPlan, SingleDeviceBoardAcceptsAtMost967Blocks) {
    UPDTCONTEXT ctx;
    for (const std::uint32_t kernel_blocks : {947u, 948u}) {
        vexa::test::TempRoot root;
        // The patch folder points at /nopatch, where the test writes nothing, so sizes come from
        // data_length.
        std::snprintf(ctx.szPatchDir, sizeof ctx.szPatchDir, "%s", "/nopatch");
        UPDTSelectBoardTables(ctx, 0);
        // The other seven partitions hold 20 blocks of data.
        const std::uint32_t data[] = {4, kernel_blocks, 4, 4, 2, 2, 2, 2};
        VEXAFISENTRY table[8] = {};
        for (int i = 0; i < 8; ++i) {
            table[i].size = 1000 * kMsysBlock;
            // One byte short of n full blocks still rounds up to n. The total is 4 + k + 4 + 4 + 2
            // + 2 + 2 + 2 = k + 20: 947 gives 967 and is accepted, and 948 gives 968 and is
            // refused.
            table[i].data_length = data[i] * kMsysBlock - 1;
        }
        const int total = static_cast<int>(kernel_blocks) + 20;
        EXPECT_EQ(UPDTMSysInitPatchInfo(ctx, table, 8), total <= 967 ? 0 : -1) << total;
        EXPECT_EQ(ctx.eraseBlockSize, kMsysBlock);
        EXPECT_THAT(root.syslog(), HasSubstr("Available flash units = 967 blocks, eraseblock = 16384 bytes"));
        if (total > 967) {
            EXPECT_THAT(root.syslog(), HasSubstr("the binary size exceeds flash size limit(total = 968 blocks)"));
        }
    }
}

}  // namespace
