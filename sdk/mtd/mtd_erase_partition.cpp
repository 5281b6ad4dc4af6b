#include <fcntl.h>

#include <cerrno>

#include "vexa/mtd.h"
#include "vexa/mtd_device.hpp"
#include "vexa_private.h"

// The whole device goes in one request: the driver erases block by block
// faster than we could ask for each.
extern "C" int VEXAMTDErasePartition(const char* device) {
    static const char kOp[] = "VEXAMTDErasePartition";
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
    if (mtd.erase(0, info.size) != 0) {
        VLIBSyslog(LOG_ERR, "Could not erase MTD device: %s, errno = %d\n", device, errno);
        return -1;
    }
    return 0;
}
