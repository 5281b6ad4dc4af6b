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

#include "flash.hpp"
#include "globals.hpp"
#include "plan.hpp"
#include "stages.hpp"
#include "status.hpp"
#include "vexa/mtd_device.hpp"
#include "vexa/platform.hpp"
#include "vexa/syslog.h"

namespace {

static_assert(kMSysPartitions == vexa::platform::kMsysPartitions);
static_assert(kMSysBlockSize == vexa::platform::kMsysBlockSize);

constexpr const char* kDriverDevice = "/dev/mtd0";
constexpr int kFlashLimit = static_cast<int>(kMSysFlashUnits) + 1;  // a plan must need fewer blocks

bool exists(const std::string& file) {
    struct stat info {};
    return stat(file.c_str(), &info) == 0;
}

std::string backup_file(std::string_view name) {
    return std::string(gszPatchDir) + "/" + kBackupDirName + "/mtd_" + std::string(name);
}

std::string partition_device(int i) { return vexa::platform::path("/dev/mtd" + std::to_string(i)); }

std::uint32_t blocks_of(std::uint32_t bytes) {
    return static_cast<std::uint32_t>((std::uint64_t{bytes} + kMSysBlockSize - 1) / kMSysBlockSize);
}

enum class FormatResult { kFailed, kFormattedOnly, kDone };

// Formats the device and lays out the partitions. The two requests are told
// apart: once the format went through, the old partitions are gone whatever
// the second request does, and a roll-back has to lay them out again.
FormatResult format_device(const std::uint32_t* block_counts, int count) {
    static const char kFn[] = "UPDTMSysFormat";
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
    std::uint32_t blocks[kMSysPartitions];
    std::memcpy(blocks, block_counts, sizeof blocks);
    if (mtd.set_partitions(blocks) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): failed to partition, errno = %d", kFn, __LINE__, errno);
        return FormatResult::kFormattedOnly;
    }
    return FormatResult::kDone;
}

int run_dd(const std::string& from, int partition, const char* function, int line, bool prefixed) {
    const UPDTDDCOMMAND dd = UPDTDdCommand(from, partition_device(partition), "16384");
    if (prefixed) {
        VLIBSyslog(LOG_ERR, "%s(%d): command=[%s]", function, line, dd.shown.c_str());
    } else {
        VLIBSyslog(LOG_ERR, "szCmd=[%s]", dd.shown.c_str());
    }
    return UPDTExecuteArgv(dd.argv, dd.shown);
}

void move_system_archive() {
    static const char kFn[] = "UPDTMSysUpdate";
    const std::string archive = std::string(gszPatchDir) + "/hda1.tgz";
    if (!exists(archive)) return;
    const std::string mv = vexa::platform::path("/bin/mv");
    const std::string volume = vexa::platform::path(gszVolume);
    const std::string target = volume + "/VexaUpgrade.tar.gz";
    if (UPDTExecuteArgv({mv, "-f", archive, target}, mv + " -f " + archive + " " + target) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): mv %s to %s/%s fail.", kFn, __LINE__, archive.c_str(), volume.c_str(),
                   "VexaUpgrade.tar.gz");
    }
}

void remove_backup_directory() {
    const std::string rm = vexa::platform::path("/bin/rm");
    const std::string dir = std::string(gszPatchDir) + "/" + kBackupDirName;
    const std::string shown = rm + " -rf " + dir;
    VLIBSyslog(LOG_ERR, "szCmd=[%s]", shown.c_str());
    UPDTExecuteArgv({rm, "-rf", dir}, shown);
}

}  // namespace

int UPDTMSysGetPartitionInfo(VEXAFISENTRY* table) {
    static const char kFn[] = "UPDTMSysGetPartitionInfo";
    if (!table || UPDTBoardEntryCount() != kMSysPartitions) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error", kFn, __LINE__);
        return -1;
    }
    vexa::platform::MtdDevice mtd;
    if (mtd.open(kDriverDevice, O_RDWR) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to open /dev/mtd0, errno = %d", kFn, __LINE__, errno);
        return -1;
    }
    std::uint32_t reply[2 * kMSysPartitions] = {};
    if (mtd.get_partitions(reply) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to get partition information, errno = %d", kFn, __LINE__, errno);
        return -1;
    }
    std::uint32_t base = 0;
    for (int i = 0; i < kMSysPartitions; ++i) {
        VEXAFISENTRY& record = table[i];
        record = VEXAFISENTRY{};
        const char* name = UPDTBoardEntries()[i].part;
        std::memcpy(record.name, name, std::min<std::size_t>(std::strlen(name), VEXA_FIS_NAME_LEN - 1));
        record.flash_base = base;
        record.size = reply[2 * i];
        record.data_length = reply[2 * i + 1];
        base += record.size;
    }
    return kMSysPartitions;
}

int UPDTMSysInitPatchInfo(const VEXAFISENTRY* table, int count) {
    static const char kFn[] = "UPDTMSysInitPatchInfo";
    const int entries = UPDTBoardEntryCount();
    if (!table || count <= 0 || count < entries) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error ", kFn, __LINE__);
        return -1;
    }
    gEraseBlockSize = kMSysBlockSize;
    VLIBSyslog(LOG_ERR, "Available flash units = %d blocks, eraseblock = %d bytes", static_cast<int>(kMSysFlashUnits),
               static_cast<int>(kMSysBlockSize));
    long long total = 0;
    for (int i = 0; i < entries; ++i) {
        const long long nblock = UPDTFillPatchEntry(i, table[i].flash_base, table[i].size, table[i].data_length, kFn);
        total += nblock;
        const PATCHINFO& entry = UPDTPatchInfo()[i];
        VLIBSyslog(LOG_ERR,
                   "PATCHINFO: partition[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08X] nblock[%d] "
                   "balance[%d] fneedupdate[%d]",
                   entry.part, entry.file, entry.start, static_cast<int>(entry.size), entry.datalen,
                   static_cast<int>(nblock), entry.balance, entry.fneedupdate);
    }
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

int UPDTMSysDoPatch(const VEXAFISENTRY* table, int count, int* repartitioned) {
    static const char kFn[] = "UPDTMSysDoPatch";
    if (!table || count <= 0 || !repartitioned) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error ", kFn, __LINE__);
        return -1;
    }
    PATCHINFO* plan = UPDTPatchInfo();
    const int entries = UPDTBoardEntryCount();
    if (UPDTNeedResize(plan, entries)) {
        VLIBSyslog(LOG_ERR, "%s(%d): NEED RE-PARTITION!!", kFn, __LINE__);
        // Without a backup every partition must come from the patch.
        if (gblGroupUpdate) {
            for (int i = 0; i < entries; ++i) {
                if (!exists(UPDTPatchFilePath(plan[i].file))) {
                    VLIBSyslog(LOG_ERR, "%s(%d): failed to update. [%s] does not exist", kFn, __LINE__, plan[i].file);
                    return -1;
                }
            }
        }
        if (ErrUPDTAdjustPartitionSize(plan, entries) != 0) {
            VLIBSyslog(LOG_ERR, "%s(%d): fail to resize", kFn, __LINE__);
            return -1;
        }
        std::uint32_t blocks[kMSysPartitions] = {};
        for (int i = 0; i < entries && i < kMSysPartitions; ++i) blocks[i] = blocks_of(plan[i].size);
        const FormatResult formatted = format_device(blocks, entries);
        if (formatted != FormatResult::kFailed) *repartitioned = 1;
        if (formatted != FormatResult::kDone) {
            VLIBSyslog(LOG_ERR, "%s(%d): fail to resize", kFn, __LINE__);
            return -1;
        }
    }
    for (int i = 0; i < entries; ++i) {
        const PATCHINFO& entry = plan[i];
        if (!*repartitioned && !entry.fneedupdate) {
            VLIBSyslog(LOG_ERR, "%s: skip updating [%s]", kFn, entry.part);
            continue;
        }
        std::string source = UPDTPatchFilePath(entry.file);
        if (!exists(source)) source = backup_file(UPDTFisName(table[i]));
        if (run_dd(source, i, kFn, __LINE__, false) != 0) return -1;
        UPDTSetProgress('P', 65 + 5 * i);
        VLIBSyslog(LOG_ERR, "%s: Finish updating [%s]", kFn, entry.part);
    }
    return 0;
}

int UPDTMSysRollBack(const VEXAFISENTRY* table, int count, int repartitioned) {
    static const char kFn[] = "UPDTMSysRollBack";
    if (!table || count <= 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error ", kFn, __LINE__);
        return -1;
    }
    const int entries = std::min(UPDTBoardEntryCount(), count);
    if (repartitioned) {
        std::uint32_t blocks[kMSysPartitions] = {};
        for (int i = 0; i < entries && i < kMSysPartitions; ++i) blocks[i] = blocks_of(table[i].size);
        if (UPDTMSysFormat(blocks, kMSysPartitions) != 0) {
            VLIBSyslog(LOG_ERR, "%s(%d): fail to resize", kFn, __LINE__);
            return -1;
        }
    }
    for (int i = 0; i < entries; ++i) {
        const std::string name = UPDTFisName(table[i]);
        if (run_dd(backup_file(name), i, kFn, __LINE__, true) != 0) return -1;
        UPDTSetProgress('P', 65 + 5 * i);
        VLIBSyslog(LOG_ERR, "%s: Finish updating [%s]", kFn, name.c_str());
    }
    return 0;
}

int UPDTMSysUpdate(char* stage) {
    static const char kFn[] = "UPDTMSysUpdate";
    // These boards always carry the standard board's eight partitions.
    UPDTSelectBoardTables(0);
    char ignored = 'P';
    char& current = stage ? *stage : ignored;
    current = 'P';
    UPDTSetProgress('P', 0);

    VEXAFISENTRY table[kMSysPartitions] = {};
    const int count = UPDTMSysGetPartitionInfo(table);
    if (count < 0) return 18;
    VLIBSyslog(LOG_ERR, "number of partitions = [%d]", count);
    for (const VEXAFISENTRY& record : table) {
        VLIBSyslog(LOG_ERR, "[%s]  0x%08lX  0x%08lX  0x%08lX\n", UPDTFisName(record).c_str(),
                   static_cast<unsigned long>(record.flash_base), static_cast<unsigned long>(record.size),
                   static_cast<unsigned long>(record.data_length));
    }
    UPDTSetProgress('P', 10);

    if (UPDTMSysInitPatchInfo(table, count) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to initialize patch info ", kFn, __LINE__);
        return 19;
    }
    UPDTSetProgress('P', 20);
    if (!gblGroupUpdate && UPDTBackupOldPartition(table, count) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to backup old patch info ", kFn, __LINE__);
        return 15;
    }
    UPDTSetProgress('P', 60);

    int code = 0;
    int repartitioned = 0;
    if (UPDTMSysDoPatch(table, count, &repartitioned) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to patch new binaries!!", kFn, __LINE__);
        code = 20;
    } else {
        VLIBSyslog(LOG_ERR, "%s(%d): Turn on the reinstall library flag...!!", kFn, __LINE__);
        UPDTSetProgress('P', 100);
        current = 'C';
        UPDTSetProgress('C', 0);
        if (!gblGroupUpdate && UPDTUpdateConfig() == -1) code = 17;
    }
    if (code == 0) {
        UPDTSetProgress('C', 100);
        current = 'R';
        UPDTSetProgress('R', 0);
        VLIBSyslog(LOG_ERR, "Congratulation!! The update has been completed!!");
        UPDTLog("Congratulation!! The update has been completed!!");
    } else if (!gblGroupUpdate) {
        if (UPDTMSysRollBack(table, count, repartitioned) != 0) VLIBSyslog(LOG_ERR, "%s: UPDTRollBack() fail", kFn);
        VLIBSyslog(LOG_ERR, "%s(%d): Turn on the reinstall library flag...!!", kFn, __LINE__);
    }
    move_system_archive();
    remove_backup_directory();
    return code;
}
