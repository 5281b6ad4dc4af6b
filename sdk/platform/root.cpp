#include "vexa/platform.hpp"

#include <cstdlib>

namespace vexa::platform {

std::string root() {
    const char* value = std::getenv("VEXA_ROOT");
    std::string dir = value ? value : "";
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    return dir;
}

bool simulated() { return !root().empty(); }

std::string path(std::string_view system_path) {
    if (system_path.empty() || system_path.front() != '/') return std::string(system_path);
    return root() + std::string(system_path);
}

}  // namespace vexa::platform
