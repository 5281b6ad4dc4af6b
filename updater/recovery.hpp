// Recovery of an upgrade that was interrupted while it changed the flash (the
// program killed, the power lost): the partitions it began to change are put
// back from the backup its journal describes, before anything else is done.
#ifndef UPDATER_RECOVERY_HPP
#define UPDATER_RECOVERY_HPP

#include "context.hpp"

// 0 when there was nothing to recover or all was restored; 20 when the
// backup is damaged or a partition could not be restored (the backup stays
// for the next run). Logged in the system log and the update log.
int UPDTRecoverInterruptedUpgrade(const UPDTCONTEXT& ctx, bool msys_board);

#endif
