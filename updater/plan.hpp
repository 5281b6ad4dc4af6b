// The flash partitions of each board and the patch plan: where each partition
// lies, how big its new image is, and which partitions are to be written. The
// resize takes erase blocks from partitions with room to spare when an image
// no longer fits.
#ifndef UPDATER_PLAN_HPP
#define UPDATER_PLAN_HPP

#include <cstdint>
#include <string>
#include <string_view>

#include "context.hpp"
#include "vexa/mtd.h"

// Selects the board table of the flash stage (6 entries on the bantam board,
// else 8) and clears the plan.
void UPDTSelectBoardTables(UPDTCONTEXT& ctx, int bantam);

// Builds the plan from the FIS directory as read before anything was written:
// 0, or -1 when a partition is missing or the images do not fit the flash.
int UPDTInitPatchInfo(UPDTCONTEXT& ctx, const VEXAFISENTRY* fis_entries, int count);

// The device of a partition of the working board table, or null.
const char* SzUPDTGetDeviceByName(const UPDTCONTEXT& ctx, const char* name);
// Index of the FIS entry with that name (without regard to case, the entry's
// name bounded to its 16 bytes), or -1.
int GetIdxByName(const char* name, const VEXAFISENTRY* fis_entries, int count);
int UPDTIsFixedPartition(const char* name);
int UPDTNeedResize(const PATCHINFO* plan, int count);
int ErrUPDTAdjustPartitionSize(PATCHINFO* plan, int count, std::uint32_t erase_block_size);

// Fills plan entry i of the working table from a partition's geometry and
// the patch's image; the common part of both boards' plans. Returns nblock.
long long UPDTFillPatchEntry(UPDTCONTEXT& ctx, int i, std::uint32_t start, std::uint32_t size, std::uint32_t fis_datalen,
                             const char* function);

// The name of a FIS entry as read from flash, bounded to its 16 bytes.
std::string UPDTFisName(const VEXAFISENTRY& entry);

#endif
