// Board tables, the patch plan and the resize arithmetic of the flash stage.
#include "plan.hpp"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "patch_dir.hpp"
#include "vexa/mtd.h"
#include "vexa/platform/mtd_device.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/syslog.h"

namespace {

// Each row holds a partition name as the FIS directory spells it, its image file in the patch, and
// its device. A row's index is also the index of its plan entry in ctx.patch.
constexpr UPDTBOARDENTRY kStandardBoard[] = {
    {"RedBoot", "RedBoot.msys", "/dev/mtd0"},
    {"zImage", "zImage", "/dev/mtd1"},
    {"rd.gz", "rd.bin", "/dev/mtd2"},
    {"AllLib.tgz", "AllLib.tgz", "/dev/mtd3"},
    {"vendor", "vendor", "/dev/mtd4"},
    {"vexacfg", "vexacfg", "/dev/mtd5"},
    {"RedBoot Config", "RedBoot Config", "/dev/mtd6"},
    {"FIS Directory", "FIS Directory", "/dev/mtd7"},
};

// The bantam board has no "AllLib.tgz" or "vexacfg" row, so the rows after "rd.gz" take lower
// device numbers.
constexpr UPDTBOARDENTRY kBantamBoard[] = {
    {"RedBoot", "RedBoot.msys", "/dev/mtd0"},
    {"zImage", "zImage", "/dev/mtd1"},
    {"rd.gz", "rd.bin", "/dev/mtd2"},
    {"vendor", "vendor", "/dev/mtd3"},
    {"RedBoot Config", "RedBoot Config", "/dev/mtd4"},
    {"FIS Directory", "FIS Directory", "/dev/mtd5"},
};

// ErrUPDTAdjustPartitionSize never moves or resizes these partitions, and choose_donor never takes
// blocks from them.
constexpr const char* kFixedPartitions[] = {"vexacfg", "vendor", "RedBoot Config", "FIS Directory"};

// The board is cleared first, so rows of an earlier, longer table do not stay behind when the
// 6-row table replaces the 8-row one.
template <std::size_t N>
void select_table(UPDTCONTEXT& ctx, const UPDTBOARDENTRY (&table)[N]) {
    static_assert(N <= kMaxBoardEntries);
    std::fill(std::begin(ctx.board), std::end(ctx.board), UPDTBOARDENTRY{});
    std::copy(std::begin(table), std::end(table), ctx.board);
    ctx.boardCount = static_cast<int>(N);
}

// The lengths must match exactly: "zImage" equals "ZIMAGE" but not "zImage2". Bounding strncasecmp
// by the length lets it work on views that have no terminator.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Rounds up: 0x20001 bytes in 0x20000-byte blocks take 2 blocks, and 0 bytes take 0. The block
// size must not be 0.
long long blocks_for(unsigned long long bytes, std::uint32_t erase_block_size) {
    return static_cast<long long>((bytes + erase_block_size - 1) / erase_block_size);
}

// Narrows a block count to int by holding it at INT_MIN or INT_MAX instead of letting it wrap.
int clamp_int(long long value) {
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// The donor of one erase block for entry i: entry 0 unless a later movable
// partition has strictly more spare blocks. The test against the image name
// "RedBoot.msys" never matches a partition name, so the boot loader can give.
int choose_donor(const PATCHINFO* plan, int count, int i) {
    // Ties keep the earlier entry, since only a strictly larger balance replaces the donor. The
    // entry that is short of blocks and the fixed partitions are passed over.
    int donor = 0;
    for (int j = 0; j < count; ++j) {
        if (j == i || UPDTIsFixedPartition(plan[j].part) || strcasecmp(plan[j].part, "RedBoot.msys") == 0) continue;
        if (plan[j].balance > plan[donor].balance) donor = j;
    }
    return donor;
}

struct Range {
    std::uint64_t begin;
    std::uint64_t end;
};

// The end is worked out in 64 bits, so start plus size cannot wrap at 4 GiB.
Range range_of(const PATCHINFO& entry) { return {entry.start, std::uint64_t{entry.start} + entry.size}; }

// Ranges are half-open: [0,0x20000) and [0x20000,0x40000) touch but do not overlap.
bool overlaps(Range a, Range b) { return a.begin < b.end && b.begin < a.end; }

// The new layout must keep every moved or resized partition inside the flash
// the partitions covered before and clear of every other partition: erasing
// a partition that reaches into a neighbour it leaves in place destroys it.
bool layout_is_sound(const PATCHINFO* before, const PATCHINFO* after, int count) {
    // The span runs from the lowest start to the highest end of the old layout, gaps included.
    std::uint64_t low = UINT64_MAX, high = 0;
    for (int i = 0; i < count; ++i) {
        low = std::min(low, range_of(before[i]).begin);
        high = std::max(high, range_of(before[i]).end);
    }
    for (int a = 0; a < count; ++a) {
        // An unchanged entry is tested only as the other side of a moved one.
        const bool moved = after[a].start != before[a].start || after[a].size != before[a].size;
        if (!moved) continue;
        const Range mine = range_of(after[a]);
        if (after[a].size > 0 && (mine.begin < low || mine.end > high)) {
            VLIBSyslog(LOG_ERR, "%s(%d): [%s] would leave the flash", "ErrUPDTAdjustPartitionSize", __LINE__,
                       after[a].part);
            return false;
        }
        for (int b = 0; b < count; ++b) {
            // An emptied partition covers no flash, so it clashes with none.
            if (b == a || after[a].size == 0 || after[b].size == 0) continue;
            if (overlaps(mine, range_of(after[b]))) {
                VLIBSyslog(LOG_ERR, "%s(%d): [%s] would overlap [%s]", "ErrUPDTAdjustPartitionSize", __LINE__,
                           after[a].part, after[b].part);
                return false;
            }
        }
    }
    return true;
}

// The directory as found must describe a flash that can exist: partitions
// that overlap, or reach past the end of the flash (the end of the FIS
// directory, the last block), would have one partition's write destroy another.
bool found_layout_is_sound(const PATCHINFO* plan, int count, std::uint64_t flash_end) {
    for (int a = 0; a < count; ++a) {
        const Range mine = range_of(plan[a]);
        // With flash_end 0x1000000, an entry at 0xFE0000 of size 0x40000 ends at 0x1020000 and is
        // refused.
        if (mine.end > flash_end) {
            VLIBSyslog(LOG_ERR, "%s(%d): [%s] lies past the end of the flash", "UPDTInitPatchInfo", __LINE__,
                       plan[a].part);
            return false;
        }
        // Starting b at a + 1 tests each pair once. Zero-size entries are skipped because they
        // cover nothing.
        for (int b = a + 1; b < count; ++b) {
            if (plan[a].size == 0 || plan[b].size == 0 || !overlaps(mine, range_of(plan[b]))) continue;
            VLIBSyslog(LOG_ERR, "%s(%d): [%s] overlaps [%s]", "UPDTInitPatchInfo", __LINE__, plan[a].part,
                       plan[b].part);
            return false;
        }
    }
    return true;
}

}  // namespace

// The plan is cleared too, since its entries are indexed by the rows of the table just chosen.
void UPDTSelectBoardTables(UPDTCONTEXT& ctx, int bantam) {
    if (bantam) {
        select_table(ctx, kBantamBoard);
    } else {
        select_table(ctx, kStandardBoard);
    }
    std::fill(std::begin(ctx.patch), std::end(ctx.patch), PATCHINFO{});
}

std::string UPDTFisName(const VEXAFISENTRY& entry) {
    return std::string(vexa::platform::fis_entry_name(entry.name));
}

// The name is matched without regard to case over the first boardCount rows. The pointer returned
// is the table's own string inside ctx.
const char* SzUPDTGetDeviceByName(const UPDTCONTEXT& ctx, const char* name) {
    if (!name) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error", "SzUPDTGetDeviceByName", __LINE__);
        return nullptr;
    }
    for (int i = 0; i < ctx.boardCount; ++i) {
        if (strcasecmp(ctx.board[i].part, name) == 0) return ctx.board[i].device;
    }
    VLIBSyslog(LOG_ERR, "%s(%d): unknown partition name [%s]", "SzUPDTGetDeviceByName", __LINE__, name);
    return nullptr;
}

// Returns the first match, so of two entries with the same name the earlier wins.
int GetIdxByName(const char* name, const VEXAFISENTRY* fis_entries, int count) {
    if (!name || !fis_entries) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error", "GetIdxByName", __LINE__);
        return -1;
    }
    for (int k = 0; k < count; ++k) {
        if (same_name(name, vexa::platform::fis_entry_name(fis_entries[k].name))) return k;
    }
    VLIBSyslog(LOG_ERR, "%s(%d): unknown partition name [%s]", "GetIdxByName", __LINE__, name);
    return -1;
}

// A null name counts as not fixed.
int UPDTIsFixedPartition(const char* name) {
    if (!name) return 0;
    for (const char* fixed : kFixedPartitions) {
        if (strcasecmp(fixed, name) == 0) return 1;
    }
    return 0;
}

// A negative balance means an image needs more erase blocks than its partition has.
int UPDTNeedResize(const PATCHINFO* plan, int count) {
    if (!plan) return 0;
    for (int i = 0; i < count; ++i) {
        if (plan[i].balance < 0) return 1;
    }
    return 0;
}

// Fills each shortfall one erase block at a time from choose_donor, then lays the movable
// partitions out again in plan order. For example, zImage at balance -2 with "AllLib.tgz" holding
// the most spare, at +5, ends with nadjust +2 and -2 and balances 0 and 3. Returns 0 with the plan
// replaced, or -1 with the plan unchanged.
int ErrUPDTAdjustPartitionSize(PATCHINFO* plan, int count, std::uint32_t erase_block_size) {
    if (!plan || count <= 0) return -1;
    // Worked out on a copy, so that a refused layout leaves the plan as it was.
    std::vector<PATCHINFO> next(plan, plan + count);
    for (int i = 0; i < count; ++i) {
        while (next[i].balance < 0) {
            const int donor = choose_donor(next.data(), count, i);
            // The donor with the most spare blocks has none left, so this shortfall cannot be met.
            if (next[donor].balance <= 0) {
                VLIBSyslog(LOG_ERR, "%s(%d): negative balance", "ErrUPDTAdjustPartitionSize", __LINE__);
                return -1;
            }
            --next[donor].balance;
            --next[donor].nadjust;
            ++next[i].balance;
            ++next[i].nadjust;
        }
    }
    // shift counts the blocks added so far by earlier movable entries. Each later movable entry
    // starts that many blocks further on and grows or shrinks by its own nadjust. With
    // 0x20000-byte blocks and zImage +2, rd.gz 0, AllLib.tgz -2: zImage grows by 0x40000, rd.gz
    // and AllLib.tgz start 0x40000 later, AllLib.tgz shrinks by 0x40000, and shift ends at 0.
    long long shift = 0;
    for (PATCHINFO& entry : next) {
        if (UPDTIsFixedPartition(entry.part)) continue;
        // An entry that neither moves nor resizes keeps its own fneedupdate.
        if (shift == 0 && entry.nadjust == 0) continue;
        entry.start = static_cast<std::uint32_t>(entry.start + erase_block_size * shift);
        entry.size = static_cast<std::uint32_t>(entry.size + static_cast<long long>(erase_block_size) * entry.nadjust);
        shift += entry.nadjust;
        // A moved or resized partition is marked for writing whether or not the patch has its
        // image.
        entry.fneedupdate = 1;
    }
    // The new layout is tested against the plan as it was, which supplies the bounds of the old
    // layout.
    if (!layout_is_sound(plan, next.data(), count)) return -1;
    std::copy(next.begin(), next.end(), plan);
    return 0;
}

// Rebuilds entry i from row i of the board table and the given geometry. When stat finds the image
// in the patch directory, it sets datalen and marks the entry for writing. Otherwise the FIS data
// length is kept and the entry is left unwritten. balance is the partition's whole blocks less the
// blocks needed: a 0x200000 partition in 0x20000 blocks holds 16, a 0x250000 image needs 19, so
// balance is -3. ctx.eraseBlockSize must already be set and nonzero.
long long UPDTFillPatchEntry(UPDTCONTEXT& ctx, int i, std::uint32_t start, std::uint32_t size, std::uint32_t fis_datalen,
                             const char* function) {
    PATCHINFO& entry = ctx.patch[i];
    entry = PATCHINFO{ctx.board[i].part, ctx.board[i].file, start, 0, size, 0, 0, 0};
    long long nblock;
    struct stat info {};
    if (stat(vexa::platform::path(UPDTPatchFilePath(ctx, entry.file)).c_str(), &info) == 0) {
        entry.datalen = static_cast<std::uint32_t>(info.st_size);
        nblock = blocks_for(static_cast<unsigned long long>(info.st_size), ctx.eraseBlockSize);
        entry.fneedupdate = 1;
    } else {
        VLIBSyslog(LOG_ERR, "%s(%d): file [%s] not included in the patch package ", function, __LINE__, entry.file);
        entry.datalen = fis_datalen;
        nblock = blocks_for(fis_datalen, ctx.eraseBlockSize);
        entry.fneedupdate = 0;
    }
    entry.balance = clamp_int(static_cast<long long>(size / ctx.eraseBlockSize) - nblock);
    return nblock;
}

// Sets the erase block size from the FIS directory's device and bounds the flash from the kernel's
// start to the FIS directory's end. It fills one plan entry per board row. It refuses a found
// layout that overlaps or runs past that end, and refuses images whose blocks together exceed the
// flash.
int UPDTInitPatchInfo(UPDTCONTEXT& ctx, const VEXAFISENTRY* fis_entries, int count) {
    static const char kFn[] = "UPDTInitPatchInfo";
    if (!fis_entries || count <= 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error ", kFn, __LINE__);
        return -1;
    }
    const char* fis_device = SzUPDTGetDeviceByName(ctx, "FIS Directory");
    VEXAMTDINFO info{};
    if (!fis_device || VEXAMTDGetDeviceInfo(fis_device, &info, sizeof info) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to get device info", kFn, __LINE__);
        return -1;
    }
    // Every block count in the plan is in units of this size.
    ctx.eraseBlockSize = info.erasesize;
    if (ctx.eraseBlockSize == 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): gEraseBlockSize == 0", kFn, __LINE__);
        return -1;
    }

    // The flash the plan may use: from the kernel partition to the end of the
    // FIS directory. A directory that lacks either cannot be planned on.
    const int fis_idx = GetIdxByName("FIS Directory", fis_entries, count);
    const int kernel_idx = GetIdxByName("zImage", fis_entries, count);
    const std::uint32_t addr_mtd7 = fis_idx < 0 ? 0 : fis_entries[fis_idx].flash_base;
    const std::uint32_t size_mtd7 = fis_idx < 0 ? 0 : fis_entries[fis_idx].size;
    const std::uint32_t addr_mtd0 = kernel_idx < 0 ? 0 : fis_entries[kernel_idx].flash_base;
    // The test addr_mtd7 <= addr_mtd0 also keeps the subtraction below from wrapping.
    if (fis_idx < 0 || kernel_idx < 0 || size_mtd7 == 0 || addr_mtd7 <= addr_mtd0) {
        VLIBSyslog(LOG_ERR, "%s(%d): ulAddrMtd7 = %lx, ulAddrMtd0 = %lx, ulSizeMtd7 = %lx", kFn, __LINE__,
                   static_cast<unsigned long>(addr_mtd7), static_cast<unsigned long>(addr_mtd0),
                   static_cast<unsigned long>(size_mtd7));
        VLIBSyslog(LOG_ERR, "%s(%d): flashsize == 0", kFn, __LINE__);
        return -1;
    }
    // For example, a kernel at 0x40000 and a FIS directory at 0xFE0000 of size 0x20000 give
    // 0xFA0000 + 0x20000 = 0xFC0000 bytes.
    const std::uint32_t flashsize = addr_mtd7 - addr_mtd0 + size_mtd7;
    if (flashsize == 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): flashsize == 0", kFn, __LINE__);
        return -1;
    }
    VLIBSyslog(LOG_ERR, "flashsize = 0x%08X, eraseblock = 0x%08X", flashsize, ctx.eraseBlockSize);

    long long total = 0;
    for (int i = 0; i < ctx.boardCount; ++i) {
        // Every board row must have a FIS entry. The first missing one ends the plan with -1, and
        // the entries filled so far stay in place.
        const int k = GetIdxByName(ctx.board[i].part, fis_entries, count);
        if (k < 0) {
            VLIBSyslog(LOG_ERR, "%s(%d): get idx of partition %d [%s] fail", kFn, __LINE__, i, ctx.board[i].part);
            return -1;
        }
        const long long nblock =
            UPDTFillPatchEntry(ctx, i, fis_entries[k].flash_base, fis_entries[k].size, fis_entries[k].data_length, kFn);
        // total sums the blocks each partition needs, counted from the patch image or from the
        // data already in flash.
        total += nblock;
        const PATCHINFO& entry = ctx.patch[i];
        VLIBSyslog(LOG_ERR,
                   "PATCHINFO: part[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08X] nblock[%d] "
                   "balance[%d] fneedupdate[%d]",
                   entry.part, entry.file, entry.start, static_cast<int>(entry.size), entry.datalen, clamp_int(nblock),
                   entry.balance, entry.fneedupdate);
    }
    // For this test the end of the FIS directory is the end of the flash, worked out in 64 bits.
    if (!found_layout_is_sound(ctx.patch, ctx.boardCount, std::uint64_t{addr_mtd7} + size_mtd7)) return -1;
    // The comparison is in whole blocks: 0xFC0000 bytes in 0x20000-byte blocks allow 126.
    if (total > flashsize / ctx.eraseBlockSize) {
        VLIBSyslog(LOG_ERR, "%s(%d): the binary size exceeds flash size limit(total = %d)", kFn, __LINE__,
                   clamp_int(total));
        return -1;
    }
    return 0;
}
