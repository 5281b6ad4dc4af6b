// Helpers shared by the RAID status functions.
#ifndef VEXA_RAID_INTERNAL_HPP
#define VEXA_RAID_INTERNAL_HPP

#include <charconv>
#include <string_view>
#include <system_error>

#include "vexa/raid.h"

namespace vexa::raid {

// N of a device path "/dev/mdN" (digits only, fitting the record's path
// field); false for any other path.
[[nodiscard]] inline bool parse_md_path(const char* device_path, int* md) {
    constexpr std::string_view kMdPrefix = "/dev/md";
    const std::string_view path(device_path);
    if (!path.starts_with(kMdPrefix) || path.size() == kMdPrefix.size() || path.size() >= RAID_PATH_LEN) return false;
    const char* first = path.data() + kMdPrefix.size();
    const char* last = path.data() + path.size();
    const auto [end, error] = std::from_chars(first, last, *md);
    return error == std::errc() && end == last && *md >= 0;
}

}  // namespace vexa::raid

#endif
