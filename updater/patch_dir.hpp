// The files of the patch directory the stages share: the images, the backup
// of the flash partitions, the system archive. Paths are the appliance's own;
// they are mapped where a file is opened or a command line is built.
#ifndef UPDATER_PATCH_DIR_HPP
#define UPDATER_PATCH_DIR_HPP

#include <cstdint>
#include <string>
#include <string_view>

#include "context.hpp"

// "<patch directory>/<file>"; the file alone while no patch directory is set.
std::string UPDTPatchFilePath(const UPDTCONTEXT& ctx, std::string_view file);

// "<patch directory>/b@ckup", and the backup of one partition in it: "mtd_<name>".
std::string UPDTBackupDir(const UPDTCONTEXT& ctx);
std::string UPDTBackupFile(const UPDTCONTEXT& ctx, std::string_view partition);

// Moves "hda1.tgz" of the patch, when there is one, to "<volume>/VexaUpgrade.tar.gz";
// a failure is logged under the name of `function`.
void UPDTMoveSystemArchive(const UPDTCONTEXT& ctx, const char* function);

// Removes the backup directory and all in it.
void UPDTRemoveBackupDir(const UPDTCONTEXT& ctx);

// True when the system path names anything (a link is followed).
bool UPDTExists(std::string_view system_path);

// The size of the file at the system path; 0 when it cannot be had.
std::uint64_t UPDTFileSize(std::string_view system_path);

#endif
