/*
 * Changes the offset and size an MTD device reports, by opening the named device read-write and
 * passing both values to its geometry call. Returns 0 on success. Returns -1 on a null device, a
 * failed open or a refused change, and each of these is logged, the last two with errno.
 */
#include <fcntl.h>

#include <cerrno>

#include "vexa/mtd.h"
#include "vexa/platform/mtd_device.hpp"
#include "vexa_private.h"

extern "C" int VEXAMTDModifyPartitionSize(const char* device, uint32_t offset, uint32_t size) {
    static const char kOp[] = "VEXAMTDModifyPartitionSize";
    if (!device) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error", kOp, __LINE__);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        vexa::platform::MtdDevice mtd;
        if (mtd.open(device, O_RDWR) != 0) {
            VLIBSyslog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", kOp, __LINE__, errno);
            return -1;
        }
        if (mtd.set_geometry(offset, size) != 0) {
            VLIBSyslog(LOG_ERR, "Failed to set the mtd info of %s by ioctl, errno = %d\n", device, errno);
            return -1;
        }
        return 0;
    });
}
