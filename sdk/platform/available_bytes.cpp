/*
 * Reports a file system's free space in bytes: the statfs count of blocks available to
 * unprivileged users, times the block size. On a simulated appliance, "<root>/sys/vexa/free_bytes"
 * may fix the figure for a given path.
 */
#include <sys/statfs.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "vexa/platform/platform.hpp"

namespace vexa::platform {

namespace {

bool simulated_figure(std::string_view system_path, std::uint64_t* bytes) {
    std::ifstream overrides(path("/sys/vexa/free_bytes"));
    std::string line;
    while (std::getline(overrides, line)) {
        std::istringstream fields(line);
        std::string name;
        std::uint64_t value = 0;
        // Each line is a path and a byte count. The first line naming this path wins, and lines
        // that do not parse are skipped.
        if (fields >> name >> value && name == system_path) {
            *bytes = value;
            return true;
        }
    }
    return false;
}

}  // namespace

int available_bytes(std::string_view system_path, std::uint64_t* bytes) {
    if (simulated() && simulated_figure(system_path, bytes)) return 0;
    struct statfs info {};
    // On failure statfs leaves its errno, and *bytes is not touched.
    if (statfs(path(system_path).c_str(), &info) != 0) return -1;
    *bytes = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_bsize);
    return 0;
}

}  // namespace vexa::platform
