#include <climits>
#include <cstdlib>

#include "vexa/platform/platform.hpp"

namespace vexa::platform {

// The root is resolved once per value of VEXA_ROOT, so that it compares equal
// to the paths the kernel reports (getcwd, /proc/self/exe) even when it lies
// behind a link.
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

std::string path(std::string_view system_path) {
    if (system_path.empty() || system_path.front() != '/') return std::string(system_path);
    return root() + std::string(system_path);
}

std::optional<std::string> system_view(std::string_view real_path) {
    if (real_path.empty() || real_path.front() != '/') return std::nullopt;
    const std::string r = root();
    if (r.empty()) return std::string(real_path);
    if (!real_path.starts_with(r)) return std::nullopt;
    const std::string_view rest = real_path.substr(r.size());
    if (rest.empty()) return std::string("/");
    if (rest.front() != '/') return std::nullopt;  // "/tmp/xy" does not lie under the root "/tmp/x"
    return std::string(rest);
}

}  // namespace vexa::platform
