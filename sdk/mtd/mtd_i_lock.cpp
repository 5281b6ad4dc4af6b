#include <fcntl.h>

#include <cerrno>

#include "vexa/mtd.h"
#include "vexa/mtd_device.hpp"
#include "vexa_private.h"

extern "C" int VEXAMTDILock(const char* device, int lock) {
    static const char kOp[] = "VEXAMTDILock";
    if (!device) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error", kOp, __LINE__);
        return -1;
    }
    vexa::platform::MtdDevice mtd;
    if (mtd.open(device, O_RDWR) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", kOp, __LINE__, device, errno);
        return -1;
    }
    VEXAMTDINFO info{};
    if (mtd.get_info(&info) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): Could not get MTD device info for %s, errno = %d", kOp, __LINE__, device, errno);
        return -1;
    }
    const int result = lock == 1 ? mtd.lock(0, info.size) : mtd.unlock(0, info.size);
    if (result != 0) {
        VLIBSyslog(LOG_ERR, "Could not lock/unlock MTD device: %s, errno = %d\n", device, errno);
        return -1;
    }
    return 0;
}
