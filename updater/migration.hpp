// The configuration migration after the flash write: the steps each old build
// calls for, in the system's order.
#ifndef UPDATER_MIGRATION_HPP
#define UPDATER_MIGRATION_HPP

#include "context.hpp"

// 0 when every hard step went through; -1 when one failed (the run rolls the flash back).
int UPDTUpdateConfig(const UPDTCONTEXT& ctx);

// Opens up the thumbnail folders of the photo share to everybody.
void UPDTFixPhotoFolderPermissions();

// Starts the database service's upgrade steps the old build calls for.
int UPDTMigrateAppDatabases(const UPDTCONTEXT& ctx);

#endif
