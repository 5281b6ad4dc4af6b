#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "vexa/mtd.h"
#include "vexa/platform/mtd_device.hpp"
#include "vexa_private.h"

// Reads the FIS directory record by record up to its first erased record.
// With no buffer it only counts, so that the caller can size one.
extern "C" int VEXAMTDGetPartitionInfo(const char* device, VEXAFISENTRY* buffer, int size, int* out_size) {
    static const char kOp[] = "VEXAMTDGetPartitionInfo";
    const bool counting = !buffer && size == 0;
    if (!device || !out_size || (!counting && (!buffer || size <= 0))) {
        VLIBSyslog(LOG_ERR, "%s(%d): parameter error", kOp, __LINE__);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        vexa::platform::MtdDevice mtd;
        if (mtd.open(device, O_RDONLY) != 0) {
            VLIBSyslog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", kOp, __LINE__, errno);
            return -1;
        }
        int entries = 0;
        for (;;) {
            VEXAFISENTRY record;
            errno = 0;
            if (mtd.read(&record, sizeof record) != static_cast<ssize_t>(sizeof record)) {
                VLIBSyslog(LOG_ERR, "%s(%d): failed to read from %s(errno = %d)", kOp, __LINE__, device, errno);
                return -1;
            }
            if (static_cast<unsigned char>(record.name[0]) == 0xFF) break;
            if (entries == INT_MAX / VEXA_FIS_ENTRY_SIZE) {
                // A directory this long is no directory, and its size would not fit out_size.
                VLIBSyslog(LOG_ERR, "%s(%d): not enough memory", kOp, __LINE__);
                return -1;
            }
            ++entries;
            if (counting) continue;
            if (entries * VEXA_FIS_ENTRY_SIZE > size) {
                VLIBSyslog(LOG_ERR, "%s(%d): not enough memory", kOp, __LINE__);
                return -1;
            }
            std::memcpy(&buffer[entries - 1], &record, sizeof record);
        }
        *out_size = entries * VEXA_FIS_ENTRY_SIZE;
        return entries;
    });
}
