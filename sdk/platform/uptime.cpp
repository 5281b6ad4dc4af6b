/*
 * Reports seconds since boot: in a simulation from the root's /proc/uptime (its first number,
 * fraction dropped, so 12.9 gives 12), otherwise from sysinfo.
 */
#include "vexa/platform/platform.hpp"

#include <sys/sysinfo.h>

#include <cerrno>
#include <fstream>

namespace vexa::platform {

int uptime(long* seconds) {
    if (simulated()) {
        std::ifstream in(path("/proc/uptime"));
        double value = 0;
        if (!(in >> value)) {
            errno = ENOENT;
            return -1;
        }
        *seconds = static_cast<long>(value);
        return 0;
    }
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return -1;
    *seconds = info.uptime;
    return 0;
}

}  // namespace vexa::platform
