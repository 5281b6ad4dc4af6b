// The patch analysis: whether the unpacked patch may be applied to this
// appliance, the room check of the system partition, and the migration flags
// the old firmware's build number calls for.
#ifndef UPDATER_ANALYSIS_HPP
#define UPDATER_ANALYSIS_HPP

#include "context.hpp"

// 0 to go on, or the run's exit code. Sets the migration flags in ctx.
int ErrUPDTIAnalyze_WholeSystem(UPDTCONTEXT& ctx);

// 1 when the system partition can hold extract_size kilobytes (and the margin), else 0.
int UPDTIsSystemPartitionSufficient(long long extract_size);

// 1 when the third partition of "/dev/hda" starts beyond sector 1333331, else 0.
int UPDTIsSystemPartitionResizable();

// Asks the partitioning tool about partition `number` of disk ("hda" or
// "/dev/hda"): its size in 512-byte sectors, or -1; start sector and type stored.
long long RCPartitionConfigs(int number, const char* disk, unsigned long* start_out, int* id_out);

// Sets the migration flags the old build number b calls for; never clears one.
void UPDTSetMigrationFlags(MigrationFlags& flags, int b);

#endif
