// The flash stage of RedBoot boards: every partition saved before the first
// erase, the marked partitions written with up to three attempts each, the
// saved partitions written back when the run fails after writing began, and
// the repair of a FIS directory that old firmware damaged.
#include "flash.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "journal.hpp"
#include "patch_dir.hpp"
#include "plan.hpp"
#include "status.hpp"
#include "vexa/error.h"
#include "vexa/mtd.h"
#include "vexa/platform/mtd_device.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/syslog.h"

namespace {

constexpr const char* kProgram = "updater";
// Every partition, written or restored, gets at most this many tries.
constexpr int kAttempts = 3;
constexpr std::uint32_t kCopyBuffer = 16384;
constexpr std::uint32_t kVerifyBuffer = 8192;

// Quotes only the logged command text; the argv handed to dd stays unquoted.
std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The driver's record for a partition: its name cut to 15 characters.
VEXAMTDPARTINFO fis_record(std::string_view name, std::uint32_t start, std::uint32_t size, std::uint32_t datalen) {
    VEXAMTDPARTINFO record{};
    // The record is zeroed first and at most VEXA_FIS_NAME_LEN - 1 bytes are copied, so the name
    // always ends with a zero byte.
    std::memcpy(record.name, name.data(), std::min<std::size_t>(name.size(), VEXA_FIS_NAME_LEN - 1));
    record.flash_base = start;
    record.size = size;
    record.data_length = datalen;
    return record;
}

// Logs the command line, then runs the argv; callers treat any non-zero result as failure.
int run_dd(const std::string& from, const std::string& to, const char* block_size, const char* function, int line) {
    const UPDTDDCOMMAND dd = UPDTDdCommand(from, to, block_size);
    VLIBSyslog(LOG_ERR, "%s(%d): command=[%s]", function, line, dd.shown.c_str());
    return UPDTExecuteArgv(dd.argv, dd.shown);
}

// "rm -rf DIR; mkdir -p DIR" as two programs; like the shell line it stands
// for, its result is the mkdir's.
int recreate_backup_directory(const UPDTCONTEXT& ctx) {
    const std::string rm = vexa::platform::path("/bin/rm");
    const std::string mkdir = vexa::platform::path("/bin/mkdir");
    const std::string dir = vexa::platform::path(UPDTBackupDir(ctx));
    const std::string shown = rm + " -rf " + dir + "; " + mkdir + " -p " + dir;
    VLIBSyslog(LOG_ERR, "szCmd=[%s]", shown.c_str());
    static_cast<void>(UPDTExecuteArgv({rm, "-rf", dir}, shown));  // the mkdir that follows decides
    return UPDTExecuteArgv({mkdir, "-p", dir}, shown);
}

// One attempt at one partition: unlock, erase, copy, verify.
bool write_partition(UPDTCONTEXT& ctx, const PATCHINFO& entry, const char* device, int attempt) {
    static const char kFn[] = "UPDTDoPatch";
    if (VEXAMTDUnlockPartition(device) != 0) {
        VLIBSyslog(LOG_ERR, "%s: unlock [%s] fail", kFn, device);
        return false;
    }
    VLIBSyslog(LOG_ERR, "%s:%d(%s) Try to Erase MTD Partition(%s), [%d/%d]...", kProgram, __LINE__, kFn, device,
               attempt, kAttempts);
    if (VEXAMTDErasePartition(device) != 0) {
        VLIBSyslog(LOG_ERR, "%s: VEXAMTDErasePartition() fail", kFn);
        return false;
    }
    const std::string image = UPDTPatchFilePath(ctx, entry.file);
    VLIBSyslog(LOG_ERR, "%s:%d(%s) Try to Write MTD Partition(%s), [%d/%d]...", kProgram, __LINE__, kFn, device,
               attempt, kAttempts);
    // datalen only checks the copied total; the image file is copied until it ends.
    if (UPDTCopyFile(ctx, image.c_str(), device, entry.datalen, kCopyBuffer) != 0) return false;
    VLIBSyslog(LOG_ERR, "%s:%d(%s) Try to Verify MTD Partition(%s), [%d/%d]...", kProgram, __LINE__, kFn, device,
               attempt, kAttempts);
    return UPDTVerifyFile(ctx, image.c_str(), device, entry.datalen, kVerifyBuffer) == 0;
}

// The journal names a partition as the FIS directory does, like its backup file.
int journal_write(const UPDTCONTEXT& ctx, const char* part, const VEXAFISENTRY* fis_entries, int count) {
    // With no FIS entry of that name, the plan's part name goes into the journal as it is.
    const int k = GetIdxByName(part, fis_entries, count);
    return UPDTJournalWrite(ctx, k < 0 ? std::string(part) : UPDTFisName(fis_entries[k]));
}

// One attempt at putting a partition back: its old geometry, unlock, erase,
// the backup written with dd, read back, and its old FIS entry.
bool restore_attempt(const UPDTCONTEXT& ctx, const UPDTSAVEDPART& old, const char* device, const std::string& backup,
                     const char* kFn) {
    // The old base and size are set back first, because the resize before writing may have moved
    // the partition.
    if (VEXAMTDModifyPartitionSize(device, old.base, old.size) != 0) {
        VLIBSyslog(LOG_ERR, "%s: VEXAMTDModifyPartitionSize() fail", kFn);
        return false;
    }
    if (VEXAMTDUnlockPartition(device) != 0) {
        VLIBSyslog(LOG_ERR, "%s: unlock [%s] fail", kFn, device);
        return false;
    }
    VLIBSyslog(LOG_ERR, "%s:%d(%s) VEXAMTDErasePartition(%s)...", kProgram, __LINE__, kFn, device);
    if (VEXAMTDErasePartition(device) != 0) {
        VLIBSyslog(LOG_ERR, "%s: VEXAMTDErasePartition() fail", kFn);
        return false;
    }
    // The backup is written with 131072-byte blocks, then read back against the same file.
    if (run_dd(backup, device, "131072", kFn, __LINE__) != 0) return false;
    const std::uint64_t bytes = UPDTFileSize(backup);
    // A size of 0 fails the try; verify would refuse a zero length anyway.
    if (bytes == 0 || UPDTVerifyFile(backup.c_str(), device, bytes, kVerifyBuffer) != 0) return false;
    // The FIS entry is rewritten last, only after the data verified, so the directory never points
    // at unchecked contents.
    const VEXAMTDPARTINFO record = fis_record(old.name, old.base, old.size, old.datalen);
    if (VEXAMTDModifyFISEntry(ctx.szDevMtdPartition, &record) != 0) {
        VLIBSyslog(LOG_ERR, "%s: VEXAMTDModifyFISEntry() fail", kFn);
        return false;
    }
    return true;
}

// Adds datalen over marked entries before index end. Example: marked 100 and 300 at indexes 0 and
// 2, end 2, gives 100.
std::uint64_t marked_bytes_before(const PATCHINFO* plan, int end) {
    std::uint64_t bytes = 0;
    for (int j = 0; j < end; ++j) {
        if (plan[j].fneedupdate) bytes += plan[j].datalen;
    }
    return bytes;
}

// The factory FIS directory of the bantam board that build 284 could damage.
constexpr std::size_t kRecoveryImageSize = 6 * VEXA_FIS_ENTRY_SIZE;

// Builds the six entries in a zeroed buffer: each name copied without its terminator, which the
// zero fill supplies, and each number stored little-endian at its field's offset, with mem_base
// equal to flash_base and entry_point 0.
std::array<unsigned char, kRecoveryImageSize> recovery_image() {
    struct Row {
        const char* name;
        std::uint32_t base;
        std::uint32_t size;
        std::uint32_t datalen;
    };
    static constexpr Row kRows[] = {
        {"RedBoot", 0xFFF00000, 0x40000, 0x3A448},        {"zImage", 0xFFE00000, 0xD0000, 0xC5EDA},
        {"rd.gz", 0xFFF40000, 0xB0000, 0xAEE2C},          {"vendor", 0xFFED0000, 0x10000, 0x10000},
        {"RedBoot Config", 0xFFEE0000, 0x10000, 0x10000}, {"FIS Directory", 0xFFFF0000, 0x10000, 0x600},
    };
    std::array<unsigned char, kRecoveryImageSize> image{};
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        unsigned char* entry = image.data() + i * VEXA_FIS_ENTRY_SIZE;
        std::memcpy(entry, kRows[i].name, std::strlen(kRows[i].name));
        vexa::platform::put_le32(entry + offsetof(VEXAFISENTRY, flash_base), kRows[i].base);
        vexa::platform::put_le32(entry + offsetof(VEXAFISENTRY, mem_base), kRows[i].base);
        vexa::platform::put_le32(entry + offsetof(VEXAFISENTRY, size), kRows[i].size);
        vexa::platform::put_le32(entry + offsetof(VEXAFISENTRY, entry_point), 0);
        vexa::platform::put_le32(entry + offsetof(VEXAFISENTRY, data_length), kRows[i].datalen);
    }
    return image;
}

// Writes all of data; a write that fails or makes no progress fails.
bool write_all(vexa::platform::MtdDevice& device, const unsigned char* data, std::size_t length) {
    // A write returning 0 counts as failure, so a device that accepts nothing cannot loop forever.
    while (length > 0) {
        const ssize_t done = device.write(data, length);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        data += done;
        length -= static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace

// Names read from flash reach dd as arguments, never through a shell; the
// logged text is the command line the system has always shown.
UPDTDDCOMMAND UPDTDdCommand(const std::string& from_system, const std::string& to_system, const char* block_size,
                           std::uint32_t count) {
    const std::string dd = vexa::platform::path("/bin/dd");
    const std::string from = vexa::platform::path(from_system);
    const std::string to = vexa::platform::path(to_system);
    UPDTDDCOMMAND command{{dd, "if=" + from, "of=" + to, std::string("bs=") + block_size},
                          dd + " if=" + quoted(from) + " of=" + quoted(to) + " bs=" + block_size};
    // With count 0 the option is left out of both forms, and dd copies until its input ends.
    if (count > 0) {
        command.argv.push_back("count=" + std::to_string(count));
        command.shown += " count=" + std::to_string(count);
    }
    return command;
}

// Recreates the backup directory and starts the journal, then dumps each FIS partition with dd in
// directory order and records it in the journal; the journal is marked complete only after every
// partition was saved. Any failure returns -1 at once.
int UPDTBackupOldPartition(const UPDTCONTEXT& ctx, const VEXAFISENTRY* fis_entries, int count) {
    static const char kFn[] = "UPDTBackupOldPartition";
    if (!fis_entries || count <= 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error ", kFn, __LINE__);
        return -1;
    }
    if (recreate_backup_directory(ctx) != 0 || UPDTJournalStart(ctx) != 0) return -1;
    for (int i = 0; i < count; ++i) {
        const std::string name = UPDTFisName(fis_entries[i]);
        const char* device = SzUPDTGetDeviceByName(ctx, name.c_str());
        if (!device) {
            VLIBSyslog(LOG_ERR, "%s(%d): fail to get device path", kFn, __LINE__);
            return -1;
        }
        const std::string backup = UPDTBackupFile(ctx, name);
        if (run_dd(device, backup, "16384", kFn, __LINE__) != 0) return -1;
        if (UPDTJournalSaved(ctx, fis_entries[i], backup) != 0) return -1;
        // Moves 5 points per partition from 30: the fifth partition (i = 4) shows 50.
        UPDTSetProgress('P', 30 + 5 * i);
    }
    return UPDTJournalComplete(ctx);
}

int UPDTDoPatch(UPDTCONTEXT& ctx, const VEXAFISENTRY* fis_entries, int count) {
    static const char kFn[] = "UPDTDoPatch";
    if (!fis_entries || count <= 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error ", kFn, __LINE__);
        return -1;
    }
    // The resize changes the plan in place on the context, so later stages read the adjusted
    // entries.
    PATCHINFO* plan = ctx.patch;
    const int entries = ctx.boardCount;
    if (UPDTNeedResize(plan, entries)) {
        VLIBSyslog(LOG_ERR, "%s(%d): NEED RESIZE THE PARTITION", kFn, __LINE__);
        if (ErrUPDTAdjustPartitionSize(plan, entries, ctx.eraseBlockSize) != 0) {
            VLIBSyslog(LOG_ERR, "%s(%d): fail to resize", kFn, __LINE__);
            return -1;
        }
    }
    // Each marked image counts twice, once copied and once verified, matching the two progress
    // counts of one try.
    ctx.patchBytesTotal = 2 * marked_bytes_before(plan, entries);
    ctx.patchBytesDone = 0;

    for (int i = 0; i < entries; ++i) {
        const PATCHINFO& entry = plan[i];
        if (!entry.fneedupdate) {
            VLIBSyslog(LOG_ERR, "%s: skip updating [%s]", kFn, entry.part);
            continue;
        }
        const char* device = SzUPDTGetDeviceByName(ctx, entry.part);
        if (!device) {
            VLIBSyslog(LOG_ERR, "%s(%d): fail to get device path", kFn, __LINE__);
            return -1;
        }
        // In a group update no journal entry is written per partition.
        if (!ctx.blGroupUpdate && journal_write(ctx, entry.part, fis_entries, count) != 0) return -1;
        // The new geometry is set once per partition, before its tries.
        if (VEXAMTDModifyPartitionSize(device, entry.start, entry.size) != 0) {
            VLIBSyslog(LOG_ERR, "%s: VEXAMTDModifyPartitionSize() fail", kFn);
            return -1;
        }
        bool written = false;
        for (int attempt = 0; attempt < kAttempts && !written; ++attempt) {
            // Each try restarts done at the finished partitions' share, so a failed try's counts
            // do not push the line on. Example: earlier marked images of 1 MB give 2 MB done
            // before every try.
            ctx.patchBytesDone = 2 * marked_bytes_before(plan, i);
            UPDTSetProgress('P', UPDTPatchProgressValue(ctx));
            written = write_partition(ctx, entry, device, attempt);
        }
        if (!written) {
            VLIBSyslog(LOG_ERR, "%s:%d(%s) Try to Update [%s] %d counts failed ...", kProgram, __LINE__, kFn, device,
                       kAttempts);
            return -1;
        }
        // The directory entry changes only after a verified write, and takes the plan's start,
        // size and data length.
        const VEXAMTDPARTINFO record = fis_record(entry.part, entry.start, entry.size, entry.datalen);
        if (VEXAMTDModifyFISEntry(ctx.szDevMtdPartition, &record) != 0) {
            VLIBSyslog(LOG_ERR, "%s: VEXAMTDModifyFISEntry() fail", kFn);
            return -1;
        }
        VLIBSyslog(LOG_ERR, "%s: Finish updating [%s]", kFn, entry.part);
    }
    return 0;
}

// Restores every marked plan entry from its backup with the geometry fis_entries holds; each
// failure is collected, and all are reported together, giving -1 if any partition stayed
// unrestored.
int UPDTRollBack(const UPDTCONTEXT& ctx, const VEXAFISENTRY* fis_entries, int count) {
    static const char kFn[] = "UPDTRollBack";
    if (!fis_entries || count <= 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error ", kFn, __LINE__);
        return -1;
    }
    // Every partition gets its chance: one that cannot be restored does not
    // keep the others from theirs.
    std::vector<std::string> unrestored;
    for (int i = 0; i < ctx.boardCount; ++i) {
        const PATCHINFO& entry = ctx.patch[i];
        if (!entry.fneedupdate) {
            VLIBSyslog(LOG_ERR, "%s: skip recoverying [%s]", kFn, entry.part);
            continue;
        }
        const int k = GetIdxByName(entry.part, fis_entries, count);
        if (k < 0) {
            VLIBSyslog(LOG_ERR, "%s(%d): get idx of partition %d [%s] fail", kFn, __LINE__, i, entry.part);
            unrestored.emplace_back(entry.part);
            continue;
        }
        const VEXAFISENTRY& old = fis_entries[k];
        const UPDTSAVEDPART saved{UPDTFisName(old), old.flash_base, old.size, old.data_length, 0, {}};
        if (!UPDTRestorePartition(ctx, saved, kFn)) unrestored.push_back(saved.name);
    }
    return UPDTReportUnrestored(unrestored, kFn);
}

bool UPDTRestorePartition(const UPDTCONTEXT& ctx, const UPDTSAVEDPART& old, const char* function) {
    const char* device = SzUPDTGetDeviceByName(ctx, old.name.c_str());
    if (!device) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to get device path", function, __LINE__);
        return false;
    }
    const std::string backup = UPDTBackupFile(ctx, old.name);
    // Up to three full tries; the first that succeeds ends the loop.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (restore_attempt(ctx, old, device, backup, function)) return true;
    }
    VLIBSyslog(LOG_ERR, "%s:%d(%s) Try to Restore [%s] %d counts failed ...", kProgram, __LINE__, function, device,
               kAttempts);
    return false;
}

int UPDTReportUnrestored(const std::vector<std::string>& partitions, const char* function) {
    for (const std::string& name : partitions) {
        VLIBSyslog(LOG_ERR, "%s: [%s] could not be restored", function, name.c_str());
        UPDTLog(("The partition [" + name + "] could not be restored.").c_str());
    }
    // 0 only for an empty list; each name is both logged and written to the upgrade log.
    return partitions.empty() ? 0 : -1;
}

// Unlocks and erases the context's FIS directory device, then writes the fixed six-entry image;
// each failure is logged, open and write failures also set an error code, and the device is locked
// again in every case.
int RecoverFISDirTable_Q20RPlus_V284(const UPDTCONTEXT& ctx) {
    static const char kFn[] = "RecoverFISDirTable_Q20RPlus_V284";
    const char* device = ctx.szDevMtdPartition;
    bool written = false;
    if (VEXAMTDUnlockPartition(device) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d(%s) VEXAMTDUnlockPartition(%s) fail", kProgram, __LINE__, kFn, device);
    } else if (VEXAMTDErasePartition(device) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d(%s) VEXAMTDErasePartition(%s) fail", kProgram, __LINE__, kFn, device);
    } else {
        vexa::platform::MtdDevice mtd;
        if (mtd.open(device, O_WRONLY) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d(%s) open(%s) fail", kProgram, __LINE__, kFn, device);
            VLIBErrSetCode(ERR_OPEN_FAILED);
        } else {
            const auto image = recovery_image();
            written = write_all(mtd, image.data(), image.size());
            if (!written) {
                VLIBSyslog(LOG_ERR, "%s:%d(%s) write(%s) fail", kProgram, __LINE__, kFn, device);
                VLIBErrSetCode(ERR_READ_FAILED);
            }
        }
    }
    // Locked again whatever happened: the outcome of the write is what counts.
    static_cast<void>(VEXAMTDLockPartition(device));
    return written ? 0 : -1;
}
