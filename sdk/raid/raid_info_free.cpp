/*
 * Releases a RAID info record and its disk list; null is ignored.
 */
#include <cstdlib>

#include "vexa/raid.h"

extern "C" void VEXARaidInfoFree(VEXARAIDINFO* info) {
    if (!info) return;
    VEXARaidDiskListFree(info->disks);
    std::free(info);
}
