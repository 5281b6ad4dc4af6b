/*
 * Classifies an array from its member list: any member in the error state, or no members, means
 * crashed; enough in-sync members means normal; otherwise the level's tolerance decides.
 */
#include "vexa/raid.h"
#include "vexa_private.h"

namespace {

// How many members the level can lose and still serve all its data.
int tolerance(const VEXARAIDINFO& info) {
    switch (info.level) {
        case RAID_LEVEL_1: return info.raid_disks - 1;
        case RAID_LEVEL_5: return 1;
        case RAID_LEVEL_6: return 2;
        default: return 0;
    }
}

}  // namespace

extern "C" int VEXARaidDecideStatus(const VEXARAIDINFO* info, const VEXARAIDDISK* list, int* status) {
    if (!info || !status) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    int total = 0;
    int in_sync = 0;
    int errors = 0;
    for (const VEXARAIDDISK* disk = list; disk; disk = disk->next) {
        ++total;
        if (disk->state == RAID_DISK_IN_SYNC) ++in_sync;
        if (disk->state == RAID_DISK_ERROR) ++errors;
    }
    if (errors > 0 || total == 0) {
        *status = RAID_STATUS_CRASHED;
    } else if (in_sync >= info->raid_disks) {
        *status = RAID_STATUS_NORMAL;
    } else if (info->raid_disks - in_sync <= tolerance(*info)) {
        *status = RAID_STATUS_DEGRADED;
    } else {
        *status = RAID_STATUS_CRASHED;
    }
    return 0;
}
