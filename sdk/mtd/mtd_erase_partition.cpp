#include "mtd/mtd_internal.hpp"
#include "vexa_private.h"

// The whole device goes in one request: the driver erases block by block
// faster than we could ask for each.
extern "C" int VEXAMTDErasePartition(const char* device) {
    return vexa::guarded(-1, [&] {
        vexa::platform::MtdDevice mtd;
        VEXAMTDINFO info;
        if (!vexa::mtd::open_whole_device("VEXAMTDErasePartition", device, mtd, info)) return -1;
        if (mtd.erase(0, info.size) != 0) {
            VLIBSyslog(LOG_ERR, "Could not erase MTD device: %s, errno = %d\n", device, errno);
            return -1;
        }
        return 0;
    });
}
