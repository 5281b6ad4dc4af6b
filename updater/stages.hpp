// The stages the run drives, each built in its own source file.
#ifndef UPDATER_STAGES_HPP
#define UPDATER_STAGES_HPP

#include <string>

#include "vexa/mtd.h"

// Patch analysis: 0 to go on, or the run's exit code.
int ErrUPDTIAnalyze_WholeSystem();

// Holds eth0's MTU at 1500 for the update when the board supports MTU
// settings; stores in *restore the value to put back at the end ("" for none).
void UPDTHoldEth0Mtu(std::string* restore);
void UPDTRestoreEth0Mtu(const std::string& value);

// The steps that convert settings before the flash is written, each gated by
// its migration flag: 0, or the run's exit code (20, 21).
int UPDTRunPreFlashSteps();

// Board tables of the flash stage (6 entries on the bantam board, else 8).
void UPDTSelectBoardTables(int bantam);

// The flash stage on RedBoot boards; fis_entries is the FIS directory as read
// before anything was written.
int UPDTInitPatchInfo(const VEXAFISENTRY* fis_entries, int count);
int UPDTBackupOldPartition(const VEXAFISENTRY* fis_entries, int count);
int UPDTDoPatch(const VEXAFISENTRY* fis_entries, int count);
int UPDTRollBack(const VEXAFISENTRY* fis_entries, int count);

// Single-device boards do the rest of the run here; returns the exit code.
int UPDTMSysUpdate(char* stage);

// After the flash: photo folder permissions, application databases, configuration.
void UPDTFixPhotoFolderPermissions();
int UPDTMigrateAppDatabases();
int UPDTUpdateConfig();

#endif
