// What the sectioned file functions share: the header tests on raw lines,
// the checks that a section can be written, and the section's text as the
// hash writer makes it. Helpers return error codes instead of recording them,
// so that the error state names the public function that failed.
#ifndef VEXA_SECTION_INTERNAL_HPP
#define VEXA_SECTION_INTERNAL_HPP

#include <string>
#include <string_view>

#include "vexa/hash.h"

namespace vexa::section {

// A raw line (line feed included, if any) that starts a section: "[" first,
// and "]" as the last byte other than white space after it.
[[nodiscard]] bool is_header(std::string_view line);

// A header that names the section: "[", the name byte for byte, "]", then
// nothing but white space.
[[nodiscard]] bool header_names(std::string_view line, std::string_view name);

// Every line whose first byte is "[" ends a section body, header or not.
[[nodiscard]] inline bool ends_body(std::string_view line) { return !line.empty() && line.front() == '['; }

// A name or value holding CR or LF would split into lines of its own, and its
// text could forge headers or entries of other sections.
[[nodiscard]] bool has_line_break(const char* text);

// The section's name, every value of the hash and the entry format can be
// written and read back as one section.
[[nodiscard]] bool writable(const char* name, const VLIBSzHash* hash, const char* format);

// Returned by section_text when the hash writer recorded its own code.
inline constexpr int kRecorded = -1;

// The header "[name]" and the hash's entries, as VLIBSzHash2File writes them.
// 0, kRecorded, or the code to record.
[[nodiscard]] int section_text(const char* name, const VLIBSzHash* hash, const char* format, std::string& text);

}  // namespace vexa::section

#endif
