// What the sources of the trust library share and nobody else needs.
#ifndef VEXA_TRUST_TRUST_INTERNAL_HPP
#define VEXA_TRUST_TRUST_INTERNAL_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vexa::trust::internal {

// A file name a manifest may list: not empty, not "." or "..", without "/",
// control bytes or DEL, and without a space at either end. Spaces inside are
// allowed: the board tables name the images "RedBoot Config" and "FIS
// Directory". Such a name is also safe to log as it is.
bool plain_file_name(std::string_view name);

// The text of a small regular file (a real path). Anything but a regular file
// (a FIFO would block the run) and anything larger than `limit` is refused.
struct SmallFile {
    enum class Status { read, missing, unreadable, too_large };
    Status status = Status::missing;
    std::string text;
};
SmallFile read_small_file(const std::string& real_path, std::size_t limit);

// The text without one final line feed, if it has one.
std::string_view without_final_newline(std::string_view text);

}  // namespace vexa::trust::internal

#endif
