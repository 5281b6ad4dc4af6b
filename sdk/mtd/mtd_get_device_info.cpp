/*
 * Fills a caller's VEXAMTDINFO from an MTD device opened read-only; size must cover at least the
 * struct.
 */
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "vexa/mtd.h"
#include "vexa/platform/mtd_device.hpp"
#include "vexa_private.h"

extern "C" int VEXAMTDGetDeviceInfo(const char* device, VEXAMTDINFO* info, int size) {
    static const char kOp[] = "VEXAMTDGetDeviceInfo";
    if (!device || !info || size < static_cast<int>(sizeof(VEXAMTDINFO))) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error", kOp, __LINE__);
        return -1;
    }
    // All size bytes are zeroed before the device is opened, so info reads as zeros whenever the
    // open or the query fails.
    std::memset(info, 0, static_cast<size_t>(size));
    return vexa::guarded(-1, [&] {
        vexa::platform::MtdDevice mtd;
        if (mtd.open(device, O_RDONLY) != 0) {
            VLIBSyslog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", kOp, __LINE__, errno);
            return -1;
        }
        if (mtd.get_info(info) != 0) {
            VLIBSyslog(LOG_ERR, "%s(%d): fail to get mtd size, errno = %d", kOp, __LINE__, errno);
            return -1;
        }
        return 0;
    });
}
