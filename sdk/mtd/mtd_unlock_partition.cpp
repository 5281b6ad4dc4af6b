/*
 * Unlocks an MTD partition by calling VEXAMTDILock with 0.
 */
#include "vexa/mtd.h"

extern "C" int VEXAMTDUnlockPartition(const char* device) { return VEXAMTDILock(device, 0); }
