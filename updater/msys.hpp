// The flash stage of single-device boards: eight partitions on one device
// formatted into 967 blocks of 16 KiB, laid out by the maker's driver.
#ifndef UPDATER_MSYS_HPP
#define UPDATER_MSYS_HPP

#include <cstdint>

#include "context.hpp"
#include "journal.hpp"
#include "vexa/mtd.h"
#include "vexa/platform/mtd_device.hpp"

inline constexpr int kMSysPartitions = vexa::platform::kMsysPartitions;
inline constexpr std::uint32_t kMSysBlockSize = vexa::platform::kMsysBlockSize;
inline constexpr std::uint32_t kMSysFlashUnits = 967;

int UPDTMSysGetPartitionInfo(const UPDTCONTEXT& ctx, VEXAFISENTRY* table);
int UPDTMSysInitPatchInfo(UPDTCONTEXT& ctx, const VEXAFISENTRY* table, int count);
int UPDTMSysFormat(const std::uint32_t* block_counts, int count);
int UPDTMSysDoPatch(UPDTCONTEXT& ctx, const VEXAFISENTRY* table, int count, int* repartitioned);
int UPDTMSysRollBack(const UPDTCONTEXT& ctx, const VEXAFISENTRY* table, int count, int repartitioned);

// Writes the backup of partition i back with dd and reads it back, with up to
// three attempts. False when it could not (logged).
bool UPDTMSysRestorePartition(const UPDTCONTEXT& ctx, int partition, const std::string& name, const char* function);

// Puts back what an interrupted run changed: the old layout when it began to
// change, then each of partitions. Adds the names of those it could not
// restore to *unrestored; -1 when the layout could not be restored.
int UPDTMSysRecover(const UPDTCONTEXT& ctx, const UPDTJOURNAL& journal, const std::vector<std::string>& partitions,
                    std::vector<std::string>* unrestored);

// These boards do the rest of the run here: flash, migration, the finishing
// steps. *stage follows the progress stage. Returns the run's exit code.
int UPDTMSysUpdate(UPDTCONTEXT& ctx, char* stage);

#endif
