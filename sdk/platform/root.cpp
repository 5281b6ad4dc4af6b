#include "vexa/platform.hpp"

#include <climits>
#include <cstdlib>

namespace vexa::platform {

// The root is resolved once per value of VEXA_ROOT, so that it compares equal
// to the working directory getcwd reports even when it lies behind a link.
std::string root() {
    static std::string cached_value;
    static std::string cached_root;
    const char* value = std::getenv("VEXA_ROOT");
    const std::string current = value ? value : "";
    if (current == cached_value) return cached_root;
    std::string dir = current;
    if (char* resolved = realpath(current.c_str(), nullptr)) {
        dir = resolved;
        std::free(resolved);
    }
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    cached_value = current;
    cached_root = dir;
    return dir;
}

bool simulated() { return !root().empty(); }

// A path that already lies under the root (the working directory from getcwd,
// the program's own path) is real and stays as it is.
std::string path(std::string_view system_path) {
    if (system_path.empty() || system_path.front() != '/') return std::string(system_path);
    const std::string r = root();
    if (r.empty()) return std::string(system_path);
    const bool already_real = system_path.starts_with(r) &&
                              (system_path.size() == r.size() || system_path[r.size()] == '/');
    return already_real ? std::string(system_path) : r + std::string(system_path);
}

}  // namespace vexa::platform
