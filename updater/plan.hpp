// The flash partitions of each board and the patch plan: where each partition
// lies, how big its new image is, and which partitions are to be written. The
// resize takes erase blocks from partitions with room to spare when an image
// no longer fits.
#ifndef UPDATER_PLAN_HPP
#define UPDATER_PLAN_HPP

#include <cstdint>
#include <string>
#include <string_view>

#include "vexa/mtd.h"

// One row of a board's table: partition, its image file in the patch, its device.
struct UPDTBOARDENTRY {
    const char* part;
    const char* file;
    const char* device;
};

// The plan entry of one board-table row, same order.
struct PATCHINFO {
    const char* part;
    const char* file;
    std::uint32_t start;     // flash base of the partition
    std::uint32_t datalen;   // bytes of image data
    std::uint32_t size;      // partition size in bytes
    std::int32_t balance;    // spare erase blocks; negative when the image does not fit
    std::int32_t nadjust;    // erase blocks the resize added (+) or took (-)
    std::int32_t fneedupdate;  // 1: to be erased and written
};

inline constexpr int kMaxBoardEntries = 8;

extern std::uint32_t gEraseBlockSize;

// The working board table (copied by UPDTSelectBoardTables) and the plan built on it.
int UPDTBoardEntryCount();
const UPDTBOARDENTRY* UPDTBoardEntries();
PATCHINFO* UPDTPatchInfo();

const char* SzUPDTGetDeviceByName(const char* name);
// Index of the FIS entry with that name (without regard to case, the entry's
// name bounded to its 16 bytes), or -1.
int GetIdxByName(const char* name, const VEXAFISENTRY* fis_entries, int count);
int UPDTIsFixedPartition(const char* name);
int UPDTNeedResize(const PATCHINFO* plan, int count);
int ErrUPDTAdjustPartitionSize(PATCHINFO* plan, int count);

// Fills plan entry i of the working table from a partition's geometry and
// the patch's image; the common part of both boards' plans. Returns nblock.
long long UPDTFillPatchEntry(int i, std::uint32_t start, std::uint32_t size, std::uint32_t fis_datalen,
                             const char* function);

// "<patch directory>/<file>"
std::string UPDTPatchFilePath(std::string_view file);

// The name of a FIS entry as read from flash, bounded to its 16 bytes.
std::string UPDTFisName(const VEXAFISENTRY& entry);

#endif
