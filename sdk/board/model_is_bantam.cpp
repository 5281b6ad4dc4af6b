/*
 * Decides whether the device is the bantam model. It checks the unique value in the defaults info
 * file first, and falls back to the kernel's hardware version line.
 */
#include <cstring>
#include <string_view>

#include "vexa/support/raii.hpp"
#include "vexa/board.h"
#include "vexa/kvfile.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

namespace {

// The hardware version line ("...-b" on the bantam model), line feed dropped.
bool hw_version_says_bantam() {
    vexa::UniqueFile file{std::fopen(vexa::platform::path("/proc/sys/kernel/vexa_hw_version").c_str(), "re")};
    if (!file) return false;
    char line[100] = {};
    if (!std::fgets(line, sizeof line, file.get())) return false;
    std::string_view text = line;
    // The last byte read is dropped as the line feed, so "v1-b\n" is tested as "v1-b".
    if (!text.empty()) text.remove_suffix(1);
    return text.size() > 1 && text.ends_with("-b");
}

}  // namespace

extern "C" int VEXAModelIsBantam(void) {
    char unique[100] = {};
    if (VLIBFileGetKeyValue("/etc.defaults/vexainfo.conf", "unique", unique, sizeof unique, 0) <= 0) return 0;
    const std::string_view value = unique;
    // A value under six bytes answers no before either suffix test.
    if (value.size() < 6) return 0;
    if (value.starts_with("sdkdebug")) return 1;
    if (value.size() >= 7 && value.ends_with("_bantam")) return 1;
    // Only the file probe runs inside guarded, with 0 as its fallback.
    return vexa::guarded(0, [] { return hw_version_says_bantam() ? 1 : 0; });
}
