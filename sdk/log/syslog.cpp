#include "vexa/syslog.h"

#include <cstdarg>

#include "vexa/platform/platform.hpp"

extern "C" void VLIBSyslog(int priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // A message that cannot be built is dropped: logging never throws into its
    // caller nor changes the error state the caller is about to report.
    try {
        vexa::platform::write_syslog(priority, format, args);
    } catch (...) {
    }
    va_end(args);
}
