/*
 * Resolves a program name to an executable file the way a shell search does. On a simulated
 * appliance, the root's bin and sbin directories are tried before PATH.
 */
#include "vexa/platform/platform.hpp"

#include <unistd.h>

#include <cstdlib>

namespace vexa::platform {

namespace {

bool executable(const std::string& file) { return access(file.c_str(), X_OK) == 0; }

}  // namespace

std::string find_program(std::string_view name) {
    // A name with a slash is already a path and is not searched.
    if (name.find('/') != std::string_view::npos) return std::string(name);
    std::string dirs;
    if (simulated()) {
        const std::string r = root();
        dirs = r + "/bin:" + r + "/sbin:" + r + "/usr/bin:" + r + "/usr/sbin:";
    }
    const char* env_path = std::getenv("PATH");
    dirs += env_path ? env_path : "/bin:/usr/bin:/sbin:/usr/sbin";
    std::string_view rest = dirs;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        // Empty entries are skipped rather than read as the current directory.
        if (dir.empty()) continue;
        std::string candidate = std::string(dir) + "/" + std::string(name);
        if (executable(candidate)) return candidate;
    }
    // When no directory holds an executable of that name, the bare name comes back unchanged.
    return std::string(name);
}

}  // namespace vexa::platform
