// Writing the flash: image copy and verify with the progress line, the backup
// of every partition, the write with its attempts, the roll-back, the FIS
// directory recovery, and the single-device boards' variant.
#ifndef UPDATER_FLASH_HPP
#define UPDATER_FLASH_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "vexa/mtd.h"

// Bytes the flash stage processes in all (twice the marked images: written
// and verified) and so far; the progress line is 60 + 40 x done / total.
extern std::uint64_t gPatchBytesTotal;
extern std::uint64_t gPatchBytesDone;

// The progress value gPatchBytesDone stands for (60 while nothing is to be written).
int UPDTPatchProgressValue();

int UPDTCopyFile(const char* source, const char* device, std::uint64_t length, std::uint32_t buffer_size);
int UPDTVerifyFile(const char* file, const char* device, std::uint64_t length, std::uint32_t buffer_size);

// "/bin/dd if=FROM of=TO bs=N" as an argument vector (the program path mapped
// under the root), and the text the command is logged with.
struct UPDTDDCOMMAND {
    std::vector<std::string> argv;
    std::string shown;
};
UPDTDDCOMMAND UPDTDdCommand(const std::string& from, const std::string& to, const char* block_size);

// Rewrites the FIS directory of gszDevMtdPartition from the built-in image of
// the board model whose directory old firmware could damage. 0, or -1 with
// the error state set where the device could not be opened or written.
int RecoverFISDirTable_Q20RPlus_V284();

// Single-device boards: 8 partitions on one device formatted into 967 blocks of 16 KiB.
inline constexpr int kMSysPartitions = 8;
inline constexpr std::uint32_t kMSysBlockSize = 16384;
inline constexpr std::uint32_t kMSysFlashUnits = 967;

int UPDTMSysGetPartitionInfo(VEXAFISENTRY* table);
int UPDTMSysInitPatchInfo(const VEXAFISENTRY* table, int count);
int UPDTMSysFormat(const std::uint32_t* block_counts, int count);
int UPDTMSysDoPatch(const VEXAFISENTRY* table, int count, int* repartitioned);
int UPDTMSysRollBack(const VEXAFISENTRY* table, int count, int repartitioned);

#endif
