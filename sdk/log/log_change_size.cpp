/*
 * Trims a class's sized file to maxSize by having VEXALogShrink drop the excess, oldest records
 * first; a missing file counts as done.
 */
#include <sys/stat.h>

#include <climits>

#include "log/event_log_internal.hpp"
#include "vexa/log.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

extern "C" int VEXALogChangeSize(int maxSize, int logClass) {
    const vexa::eventlog::LogClass* entry = vexa::eventlog::find_class(logClass);
    if (!entry) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        struct stat status {};
        if (stat(vexa::platform::path(entry->sized_file).c_str(), &status) != 0) {
            VLIBSyslog(LOG_INFO, "VEXALogChangeSize : logfile %s not existed", entry->sized_file);
            return 0;
        }
        if (status.st_size <= maxSize) return 0;
        // For example, a 70000-byte file against 65536 asks for 4464 bytes dropped, and the int
        // argument is capped at INT_MAX.
        const off_t excess = status.st_size - maxSize;
        return VEXALogShrink(excess > INT_MAX ? INT_MAX : static_cast<int>(excess), entry->sized_file);
    });
}
