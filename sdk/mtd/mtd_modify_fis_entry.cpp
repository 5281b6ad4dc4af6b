/*
 * Sets one FIS directory entry on an MTD device opened read-write, passing the caller's name,
 * flash base, size and data length in a fresh request.
 */
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "vexa/mtd.h"
#include "vexa/platform/mtd_device.hpp"
#include "vexa_private.h"

extern "C" int VEXAMTDModifyFISEntry(const char* device, const VEXAMTDPARTINFO* record) {
    static const char kOp[] = "VEXAMTDModifyFISEntry";
    if (!device || !record) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error", kOp, __LINE__);
        return -1;
    }
    // The driver takes the name as a C string: hand it one that ends within
    // its 16 bytes, whatever the caller filled in.
    VEXAMTDPARTINFO request{};
    const std::string_view name = vexa::platform::fis_entry_name(record->name);
    // request is zero-initialised, so a name of VEXA_FIS_NAME_LEN bytes or more keeps its first
    // VEXA_FIS_NAME_LEN - 1 and the last byte stays zero; a shorter one is copied whole.
    std::memcpy(request.name, name.data(), name.size() < VEXA_FIS_NAME_LEN ? name.size() : VEXA_FIS_NAME_LEN - 1);
    request.flash_base = record->flash_base;
    request.size = record->size;
    request.data_length = record->data_length;

    return vexa::guarded(-1, [&] {
        vexa::platform::MtdDevice mtd;
        if (mtd.open(device, O_RDWR) != 0) {
            VLIBSyslog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", kOp, __LINE__, errno);
            return -1;
        }
        if (mtd.set_fis_entry(request) != 0) {
            VLIBSyslog(LOG_ERR, "%s: Failed to set the mtd info of %s by ioctl, errno = %d\n", kOp, device, errno);
            return -1;
        }
        return 0;
    });
}
