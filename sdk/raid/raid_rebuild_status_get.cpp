/*
 * Reports an md array's resync state from its sync status words: none when the first word is zero,
 * in progress when the second is nonzero, otherwise no progress.
 */
#include <cerrno>

#include "vexa/platform/md_device.hpp"
#include "vexa/raid.h"
#include "vexa_private.h"

extern "C" int VEXARaidRebuildStatusGet(int fd, int* state, int progress[2]) {
    if (!state || !progress) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        vexa::platform::MdSyncStatus status;
        if (vexa::platform::md_device().sync_status(fd, &status) != 0) {
            if (errno == ENODEV) {
                VLIB_ERR(ERR_NO_SUCH_DEVICE);
                return -1;
            }
            VLIBSyslog(LOG_DEBUG, "%s:%d Failed to ioctl for sync status, errno=%m", VEXA_SOURCE, __LINE__);
            VLIB_ERR(ERR_OPERATION_FAILED);
            return -1;
        }
        if (status.words[0] == 0) {
            *state = RAID_REBUILD_NONE;
        } else if (status.words[1] != 0) {
            *state = RAID_REBUILD_PROGRESS;
            // Progress is written only in the in-progress state; otherwise the caller's array is
            // untouched.
            progress[0] = static_cast<int>(status.words[1]);
            progress[1] = static_cast<int>(status.words[2]);
        } else {
            *state = RAID_REBUILD_NO_PROGRESS;
        }
        return 0;
    });
}
