/*
 * Locks the whole MTD device when lock is 1 and unlocks it for any other value, over the range
 * from 0 to the size the device reports.
 */
#include "mtd/mtd_internal.hpp"
#include "vexa_private.h"

extern "C" int VEXAMTDILock(const char* device, int lock) {
    return vexa::guarded(-1, [&] {
        vexa::platform::MtdDevice mtd;
        VEXAMTDINFO info;
        if (!vexa::mtd::open_whole_device("VEXAMTDILock", device, mtd, info)) return -1;
        const int result = lock == 1 ? mtd.lock(0, info.size) : mtd.unlock(0, info.size);
        if (result != 0) {
            VLIBSyslog(LOG_ERR, "Could not lock/unlock MTD device: %s, errno = %d\n", device, errno);
            return -1;
        }
        return 0;
    });
}
