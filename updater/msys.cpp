// The flash stage of single-device boards: one device the maker's driver
// formats into 967 blocks of 16 KiB and divides into the standard board's
// eight partitions. Images are written with dd; when one no longer fits, the
// device is formatted and partitioned anew and every partition rewritten.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "msys.hpp"

#include "flash.hpp"
#include "journal.hpp"
#include "migration.hpp"
#include "patch_dir.hpp"
#include "plan.hpp"
#include "status.hpp"
#include "vexa/platform/mtd_device.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/syslog.h"

namespace {

// The driver's own device, as opposed to the per-partition devices that partition_device names;
// formatting, layout and the partition query all go through it.
constexpr const char* kDriverDevice = "/dev/mtd0";
constexpr int kFlashLimit = static_cast<int>(kMSysFlashUnits) + 1;  // a plan must need fewer blocks

std::string partition_device(int i) { return "/dev/mtd" + std::to_string(i); }

// Rounds up to whole blocks in 64-bit arithmetic, so a size near 4 GiB cannot wrap before the
// division. With 16 KiB blocks, 16384 bytes give 1 block, 16385 give 2 and 0 gives 0.
std::uint32_t blocks_of(std::uint32_t bytes) {
    return static_cast<std::uint32_t>((std::uint64_t{bytes} + kMSysBlockSize - 1) / kMSysBlockSize);
}

enum class FormatResult { kFailed, kFormattedOnly, kDone };

// Formats the device and lays out the partitions. The two requests are told
// apart: once the format went through, the old partitions are gone whatever
// the second request does, and a roll-back has to lay them out again.
FormatResult format_device(const std::uint32_t* block_counts, int count) {
    static const char kFn[] = "UPDTMSysFormat";
    // Requires exactly kMSysPartitions counts, so UPDTMSysDoPatch, which passes ctx.boardCount,
    // gets kFailed on a board whose table has another count.
    if (!block_counts || count != kMSysPartitions) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error", kFn, __LINE__);
        return FormatResult::kFailed;
    }
    vexa::platform::MtdDevice mtd;
    if (mtd.open(kDriverDevice, O_RDWR) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): failed to open /dev/mtd0, errno = %d", kFn, __LINE__, errno);
        return FormatResult::kFailed;
    }
    if (mtd.format(kMSysFlashUnits) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): failed to format, errno = %d", kFn, __LINE__, errno);
        return FormatResult::kFailed;
    }
    // The counts are copied into an array of exactly kMSysPartitions entries before they go to the
    // driver.
    std::uint32_t blocks[kMSysPartitions];
    std::memcpy(blocks, block_counts, sizeof blocks);
    if (mtd.set_partitions(blocks) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): failed to partition, errno = %d", kFn, __LINE__, errno);
        return FormatResult::kFormattedOnly;
    }
    return FormatResult::kDone;
}

// Writes an image to partition i in 16384-byte blocks, matching kMSysBlockSize. A count of 0 is
// what every caller passes when the whole file is to be written; UPDTMSysDoPatch passes a block
// count only for a shrunk partition restored from its backup.
int run_dd(const std::string& from, int partition, const char* function, int line, bool prefixed,
           std::uint32_t count = 0) {
    const UPDTDDCOMMAND dd = UPDTDdCommand(from, partition_device(partition), "16384", count);
    if (prefixed) {
        VLIBSyslog(LOG_ERR, "%s(%d): command=[%s]", function, line, dd.shown.c_str());
    } else {
        VLIBSyslog(LOG_ERR, "szCmd=[%s]", dd.shown.c_str());
    }
    return UPDTExecuteArgv(dd.argv, dd.shown);
}

constexpr int kAttempts = 3;

// Formats and lays out the partitions again, with up to three attempts.
bool format_with_attempts(const std::uint32_t* blocks, const char* function) {
    // Only kDone ends the loop: a kFormattedOnly attempt is retried from the format, since each
    // attempt formats and lays out anew.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (format_device(blocks, kMSysPartitions) == FormatResult::kDone) return true;
    }
    VLIBSyslog(LOG_ERR, "%s(%d): fail to resize", function, __LINE__);
    return false;
}

// Returns the board slot whose part name matches, or -1, which UPDTMSysRecover reports as
// unrestored.
int board_index(const UPDTCONTEXT& ctx, std::string_view name) {
    for (int i = 0; i < ctx.boardCount; ++i) {
        if (name == ctx.board[i].part) return i;
    }
    return -1;
}

}  // namespace

int UPDTMSysGetPartitionInfo(const UPDTCONTEXT& ctx, VEXAFISENTRY* table) {
    static const char kFn[] = "UPDTMSysGetPartitionInfo";
    if (!table || ctx.boardCount != kMSysPartitions) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error", kFn, __LINE__);
        return -1;
    }
    vexa::platform::MtdDevice mtd;
    if (mtd.open(kDriverDevice, O_RDWR) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to open /dev/mtd0, errno = %d", kFn, __LINE__, errno);
        return -1;
    }
    // The driver answers with one pair per partition: size, then data length.
    std::uint32_t reply[2 * kMSysPartitions] = {};
    if (mtd.get_partitions(reply) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to get partition information, errno = %d", kFn, __LINE__, errno);
        return -1;
    }
    // Partitions lie back to back, so each base is the sum of the sizes before it: sizes 100, 300
    // and 50 give bases 0, 100 and 400.
    std::uint32_t base = 0;
    for (int i = 0; i < kMSysPartitions; ++i) {
        VEXAFISENTRY& record = table[i];
        // The record is zeroed first, so a name cut to VEXA_FIS_NAME_LEN - 1 bytes still ends in a
        // NUL.
        record = VEXAFISENTRY{};
        const char* name = ctx.board[i].part;
        std::memcpy(record.name, name, std::min<std::size_t>(std::strlen(name), VEXA_FIS_NAME_LEN - 1));
        record.flash_base = base;
        record.size = reply[2 * i];
        record.data_length = reply[2 * i + 1];
        base += record.size;
    }
    return kMSysPartitions;
}

int UPDTMSysInitPatchInfo(UPDTCONTEXT& ctx, const VEXAFISENTRY* table, int count) {
    static const char kFn[] = "UPDTMSysInitPatchInfo";
    const int entries = ctx.boardCount;
    // The table must cover every board entry, since UPDTFillPatchEntry is called once for each of
    // the ctx.boardCount slots.
    if (!table || count <= 0 || count < entries) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error ", kFn, __LINE__);
        return -1;
    }
    ctx.eraseBlockSize = kMSysBlockSize;
    VLIBSyslog(LOG_ERR, "Available flash units = %d blocks, eraseblock = %d bytes", static_cast<int>(kMSysFlashUnits),
               static_cast<int>(kMSysBlockSize));
    // Summed in long long so that many large entries cannot overflow; the log clamps the total to
    // INT32_MAX for its %d.
    long long total = 0;
    for (int i = 0; i < entries; ++i) {
        const long long nblock = UPDTFillPatchEntry(ctx, i, table[i].flash_base, table[i].size, table[i].data_length, kFn);
        total += nblock;
        const PATCHINFO& entry = ctx.patch[i];
        VLIBSyslog(LOG_ERR,
                   "PATCHINFO: partition[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08X] nblock[%d] "
                   "balance[%d] fneedupdate[%d]",
                   entry.part, entry.file, entry.start, static_cast<int>(entry.size), entry.datalen,
                   static_cast<int>(nblock), entry.balance, entry.fneedupdate);
    }
    // A total of 967 blocks still passes; 968 or more fails.
    if (total >= kFlashLimit) {
        VLIBSyslog(LOG_ERR, "%s(%d): the binary size exceeds flash size limit(total = %d blocks)", kFn, __LINE__,
                   total > INT32_MAX ? INT32_MAX : static_cast<int>(total));
        return -1;
    }
    return 0;
}

int UPDTMSysFormat(const std::uint32_t* block_counts, int count) {
    return format_device(block_counts, count) == FormatResult::kDone ? 0 : -1;
}

int UPDTMSysDoPatch(UPDTCONTEXT& ctx, const VEXAFISENTRY* table, int count, int* repartitioned) {
    static const char kFn[] = "UPDTMSysDoPatch";
    if (!table || count <= 0 || !repartitioned) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error ", kFn, __LINE__);
        return -1;
    }
    PATCHINFO* plan = ctx.patch;
    const int entries = ctx.boardCount;
    // Once a re-partition is needed, all partitions are rewritten, since the format erases the
    // whole device.
    if (UPDTNeedResize(plan, entries)) {
        VLIBSyslog(LOG_ERR, "%s(%d): NEED RE-PARTITION!!", kFn, __LINE__);
        // Without a backup every partition must come from the patch.
        if (ctx.blGroupUpdate) {
            for (int i = 0; i < entries; ++i) {
                if (!UPDTExists(UPDTPatchFilePath(ctx, plan[i].file))) {
                    VLIBSyslog(LOG_ERR, "%s(%d): failed to update. [%s] does not exist", kFn, __LINE__, plan[i].file);
                    return -1;
                }
            }
        }
        if (ErrUPDTAdjustPartitionSize(plan, entries, ctx.eraseBlockSize) != 0) {
            VLIBSyslog(LOG_ERR, "%s(%d): fail to resize", kFn, __LINE__);
            return -1;
        }
        std::uint32_t blocks[kMSysPartitions] = {};
        for (int i = 0; i < entries && i < kMSysPartitions; ++i) blocks[i] = blocks_of(plan[i].size);
        // The journal records the format before it happens, so UPDTMSysRecover, seeing
        // journal.formatted, lays a layout out again after an interruption. A group update skips
        // the journal, as it does the backup.
        if (!ctx.blGroupUpdate && UPDTJournalFormat(ctx) != 0) return -1;
        const FormatResult formatted = format_device(blocks, entries);
        // Set for kFormattedOnly as well: the old partitions are gone, and UPDTMSysRollBack must
        // lay them out before it restores them.
        if (formatted != FormatResult::kFailed) *repartitioned = 1;
        if (formatted != FormatResult::kDone) {
            VLIBSyslog(LOG_ERR, "%s(%d): fail to resize", kFn, __LINE__);
            return -1;
        }
    }
    for (int i = 0; i < entries; ++i) {
        const PATCHINFO& entry = plan[i];
        // Without a re-partition, only entries the plan marks for update are written; the others
        // keep their contents.
        if (!*repartitioned && !entry.fneedupdate) {
            VLIBSyslog(LOG_ERR, "%s: skip updating [%s]", kFn, entry.part);
            continue;
        }
        std::string source = UPDTPatchFilePath(ctx, entry.file);
        // A partition kept from the backup may have shrunk: its data goes
        // back, not the whole old partition, which would not fit.
        std::uint32_t data_blocks = 0;
        // An entry without a patch file is written back from the backup taken before the flash
        // began.
        if (!UPDTExists(source)) {
            source = UPDTBackupFile(ctx, UPDTFisName(table[i]));
            // Only the old data goes back, rounded up to whole blocks and never less than one:
            // data_length 0 gives 1, 40000 gives 3.
            if (table[i].size > entry.size) data_blocks = std::max<std::uint32_t>(1, blocks_of(table[i].data_length));
        }
        // Each partition is journaled before dd touches it, so an interrupted run knows which ones
        // may be half written.
        if (!ctx.blGroupUpdate && UPDTJournalWrite(ctx, UPDTFisName(table[i])) != 0) return -1;
        if (run_dd(source, i, kFn, __LINE__, false, data_blocks) != 0) return -1;
        // Progress moves from 65 for the first partition to 100 for the eighth.
        UPDTSetProgress('P', 65 + 5 * i);
        VLIBSyslog(LOG_ERR, "%s: Finish updating [%s]", kFn, entry.part);
    }
    return 0;
}

int UPDTMSysRollBack(const UPDTCONTEXT& ctx, const VEXAFISENTRY* table, int count, int repartitioned) {
    static const char kFn[] = "UPDTMSysRollBack";
    if (!table || count <= 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error ", kFn, __LINE__);
        return -1;
    }
    // Only table entries that both the board and the caller's table cover are restored.
    const int entries = std::min(ctx.boardCount, count);
    if (repartitioned) {
        std::uint32_t blocks[kMSysPartitions] = {};
        // Lays out the old sizes again, taken from the table read before the flash.
        for (int i = 0; i < entries && i < kMSysPartitions; ++i) blocks[i] = blocks_of(table[i].size);
        // Without a layout no partition can be restored, so every name is reported as unrestored.
        if (!format_with_attempts(blocks, kFn)) {
            std::vector<std::string> all;
            for (int i = 0; i < entries; ++i) all.push_back(UPDTFisName(table[i]));
            return UPDTReportUnrestored(all, kFn);
        }
    }
    std::vector<std::string> unrestored;
    for (int i = 0; i < entries; ++i) {
        const std::string name = UPDTFisName(table[i]);
        if (!UPDTMSysRestorePartition(ctx, i, name, kFn)) {
            unrestored.push_back(name);
            continue;
        }
        UPDTSetProgress('P', 65 + 5 * i);
        VLIBSyslog(LOG_ERR, "%s: Finish updating [%s]", kFn, name.c_str());
    }
    return UPDTReportUnrestored(unrestored, kFn);
}

bool UPDTMSysRestorePartition(const UPDTCONTEXT& ctx, int partition, const std::string& name, const char* function) {
    const std::string backup = UPDTBackupFile(ctx, name);
    const std::string device = partition_device(partition);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // A failed dd goes straight to the next attempt; after a successful one, the device is
        // checked against the backup over the backup's length.
        if (run_dd(backup, partition, function, __LINE__, true) != 0) continue;
        const std::uint64_t bytes = UPDTFileSize(backup);
        // A backup whose size is 0 counts as a failed attempt, whatever dd did.
        if (bytes > 0 && UPDTVerifyFile(backup.c_str(), device.c_str(), bytes, 8192) == 0) return true;
    }
    VLIBSyslog(LOG_ERR, "%s(%d): Try to Restore [%s] %d counts failed ...", function, __LINE__, device.c_str(),
               kAttempts);
    return false;
}

int UPDTMSysRecover(const UPDTCONTEXT& ctx, const UPDTJOURNAL& journal, const std::vector<std::string>& partitions,
                    std::vector<std::string>* unrestored) {
    static const char kFn[] = "UPDTMSysRecover";
    // A format was journaled, so the old layout is laid out again from the sizes the journal
    // saved; a board part the journal does not hold gets 0 blocks. unrestored must not be null.
    if (journal.formatted) {
        std::uint32_t blocks[kMSysPartitions] = {};
        for (int i = 0; i < ctx.boardCount && i < kMSysPartitions; ++i) {
            const UPDTSAVEDPART* saved = journal.find(ctx.board[i].part);
            blocks[i] = saved ? blocks_of(saved->size) : 0;
        }
        if (!format_with_attempts(blocks, kFn)) return -1;
    }
    for (const std::string& name : partitions) {
        const int i = board_index(ctx, name);
        // Partitions are restored one by one; a failure adds the name and moves on, so the return
        // stays 0 once the layout is in place.
        if (i < 0 || !UPDTMSysRestorePartition(ctx, i, name, kFn)) unrestored->push_back(name);
    }
    return 0;
}

int UPDTMSysUpdate(UPDTCONTEXT& ctx, char* stage) {
    static const char kFn[] = "UPDTMSysUpdate";
    // These boards always carry the standard board's eight partitions.
    UPDTSelectBoardTables(ctx, 0);
    char ignored = 'P';
    // A null stage is allowed: updates then go to a local the caller never sees.
    char& current = stage ? *stage : ignored;
    current = 'P';
    UPDTSetProgress('P', 0);

    VEXAFISENTRY table[kMSysPartitions] = {};
    const int count = UPDTMSysGetPartitionInfo(ctx, table);
    // Each failing step returns its own exit code, so the caller can tell which step stopped the
    // run.
    if (count < 0) return 18;
    VLIBSyslog(LOG_ERR, "number of partitions = [%d]", count);
    for (const VEXAFISENTRY& record : table) {
        VLIBSyslog(LOG_ERR, "[%s]  0x%08lX  0x%08lX  0x%08lX\n", UPDTFisName(record).c_str(),
                   static_cast<unsigned long>(record.flash_base), static_cast<unsigned long>(record.size),
                   static_cast<unsigned long>(record.data_length));
    }
    UPDTSetProgress('P', 10);

    if (UPDTMSysInitPatchInfo(ctx, table, count) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to initialize patch info ", kFn, __LINE__);
        return 19;
    }
    UPDTSetProgress('P', 20);
    // A group update takes no backup; its patch must then carry every partition, as
    // UPDTMSysDoPatch checks before re-partitioning.
    if (!ctx.blGroupUpdate && UPDTBackupOldPartition(ctx, table, count) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to backup old patch info ", kFn, __LINE__);
        return 15;
    }
    UPDTSetProgress('P', 60);

    int code = 0;
    int repartitioned = 0;
    // Starts true, so the backup directory is removed after success and after a failed group
    // update, which does not roll back.
    bool rolled_back = true;
    if (UPDTMSysDoPatch(ctx, table, count, &repartitioned) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to patch new binaries!!", kFn, __LINE__);
        code = 20;
    } else {
        VLIBSyslog(LOG_ERR, "%s(%d): Turn on the reinstall library flag...!!", kFn, __LINE__);
        UPDTSetProgress('P', 100);
        current = 'C';
        UPDTSetProgress('C', 0);
        // Configuration migration runs only after every partition was written, and its failure
        // also rolls the flash back.
        if (!ctx.blGroupUpdate && UPDTUpdateConfig(ctx) == -1) code = 17;
    }
    if (code == 0) {
        UPDTSetProgress('C', 100);
        current = 'R';
        UPDTSetProgress('R', 0);
        VLIBSyslog(LOG_ERR, "Congratulation!! The update has been completed!!");
        UPDTLog("Congratulation!! The update has been completed!!");
    } else if (!ctx.blGroupUpdate) {
        rolled_back = UPDTMSysRollBack(ctx, table, count, repartitioned) == 0;
        if (!rolled_back) VLIBSyslog(LOG_ERR, "%s: UPDTRollBack() fail", kFn);
        VLIBSyslog(LOG_ERR, "%s(%d): Turn on the reinstall library flag...!!", kFn, __LINE__);
    }
    // The archive is moved whatever the outcome, before the backup directory is dealt with.
    UPDTMoveSystemArchive(ctx, kFn);
    // A backup that could not be put back all is the only copy of the old
    // flash: it stays, and the next run restores it.
    if (rolled_back) UPDTRemoveBackupDir(ctx);
    return code;
}
