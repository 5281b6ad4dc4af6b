/*
 * Locks the whole MTD device through VEXAMTDILock with lock 1.
 */
#include "vexa/mtd.h"

extern "C" int VEXAMTDLockPartition(const char* device) { return VEXAMTDILock(device, 1); }
