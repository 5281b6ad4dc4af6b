// Writing the flash of RedBoot boards: image copy and verify with the progress
// line, the backup of every partition, the write with its attempts, the
// roll-back and the FIS directory recovery.
#ifndef UPDATER_FLASH_HPP
#define UPDATER_FLASH_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "context.hpp"
#include "journal.hpp"
#include "vexa/mtd.h"

// The progress value ctx.patchBytesDone stands for (60 while nothing is to be written).
int UPDTPatchProgressValue(const UPDTCONTEXT& ctx);

// Copy an image file onto a device, and compare them, in buffers of
// buffer_size bytes, counting the bytes into the progress of ctx. Both paths
// are the appliance's own.
int UPDTCopyFile(UPDTCONTEXT& ctx, const char* source, const char* device, std::uint64_t length,
                 std::uint32_t buffer_size);
int UPDTVerifyFile(UPDTCONTEXT& ctx, const char* file, const char* device, std::uint64_t length,
                   std::uint32_t buffer_size);
// The same comparison outside the progress line (the roll-back's).
int UPDTVerifyFile(const char* file, const char* device, std::uint64_t length, std::uint32_t buffer_size);

// "/bin/dd if=FROM of=TO bs=N" as an argument vector, the paths (system
// paths) mapped under the root, and the text the command is logged with;
// with a count, " count=C" after them (C blocks of N bytes).
struct UPDTDDCOMMAND {
    std::vector<std::string> argv;
    std::string shown;
};
UPDTDDCOMMAND UPDTDdCommand(const std::string& from, const std::string& to, const char* block_size,
                           std::uint32_t count = 0);

// The flash stage; fis_entries is the FIS directory as read before anything was written.
int UPDTBackupOldPartition(const UPDTCONTEXT& ctx, const VEXAFISENTRY* fis_entries, int count);
int UPDTDoPatch(UPDTCONTEXT& ctx, const VEXAFISENTRY* fis_entries, int count);
int UPDTRollBack(const UPDTCONTEXT& ctx, const VEXAFISENTRY* fis_entries, int count);

// Puts one partition of a RedBoot board back as its backup file holds it: its
// old place and size, up to three attempts at erase, write and read-back, then
// its old FIS entry. False when it could not (logged).
bool UPDTRestorePartition(const UPDTCONTEXT& ctx, const UPDTSAVEDPART& old, const char* function);

// Logs, in the system log and the update log, every partition a roll-back or
// a recovery could not restore. 0 when there is none, else -1.
int UPDTReportUnrestored(const std::vector<std::string>& partitions, const char* function);

// Rewrites the FIS directory of ctx.szDevMtdPartition from the built-in image
// of the board model whose directory old firmware could damage. 0, or -1 with
// the error state set where the device could not be opened or written.
int RecoverFISDirTable_Q20RPlus_V284(const UPDTCONTEXT& ctx);

#endif
