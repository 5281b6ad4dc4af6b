// What the FTP chroot list functions share: reading the kept names, the
// case-insensitive key of a name, and the rewrite of the list.
#ifndef VEXA_FTP_INTERNAL_HPP
#define VEXA_FTP_INTERNAL_HPP

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vexa::ftp {

// The name of a raw line of the list, or false for a line that holds none
// (a comment or an empty line).
[[nodiscard]] bool line_name(std::string_view raw, std::string& name);

// The key names are compared by: the upper-case form, or the bytes
// themselves when the text is not UTF-8.
[[nodiscard]] std::string fold(const std::string& name);

// Rewrites the list opened as in (real path file) through a temporary file:
// every name line keep() accepts, then the names tail() returns once the
// copy is done. Owner, group and mode are kept. 0, or the error code to record.
[[nodiscard]] int rewrite(FILE* in, const std::string& file, const std::function<bool(const std::string&)>& keep,
                          const std::function<std::vector<std::string>()>& tail);

}  // namespace vexa::ftp

#endif
