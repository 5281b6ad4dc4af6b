// What the whole-device operations share: the device opened for writing and
// its geometry read, each failure logged in the system's words.
#ifndef VEXA_MTD_INTERNAL_HPP
#define VEXA_MTD_INTERNAL_HPP

#include <fcntl.h>

#include <cerrno>

#include "vexa/mtd.h"
#include "vexa/platform/mtd_device.hpp"
#include "vexa/syslog.h"

namespace vexa::mtd {

// Opens device read-write into mtd and reads its information into info.
// False after logging with the operation's name op.
[[nodiscard]] inline bool open_whole_device(const char* op, const char* device, vexa::platform::MtdDevice& mtd, VEXAMTDINFO& info) {
    if (!device) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error", op, __LINE__);
        return false;
    }
    if (mtd.open(device, O_RDWR) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", op, __LINE__, device, errno);
        return false;
    }
    info = VEXAMTDINFO{};
    if (mtd.get_info(&info) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): Could not get MTD device info for %s, errno = %d", op, __LINE__, device, errno);
        return false;
    }
    return true;
}

}  // namespace vexa::mtd

#endif
