/*
 * Sets a key's value in a key-value file. A missing file is created holding one formatted line.
 * Otherwise every line is copied through a Rewrite: the first line whose key matches is rewritten
 * with the new value, later lines of that key are dropped, and a new line is appended when none
 * matched. The rewritten line keeps its own key text, so spacing and quoting around the key
 * survive. The public function substitutes kDefaultLineFormat for a null format and requires
 * valid_line_format; it returns 1 or -1.
 */
#include <cerrno>
#include <string>
#include <string_view>

#include "kvfile_internal.hpp"
#include "vexa/platform/rewrite.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/kvfile.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

namespace {

using namespace vexa::kvfile;

// The key text a rewritten line keeps: the line's own bytes up to the "="
// that ends its key part (leading "=", spaces and quotes included), or the
// whole line without its line end when it has no "=".
std::string_view key_text(std::string_view line, const KeyLine& split) {
    // key_end is an offset into the copy split_key_line cut, and it applies unchanged to the
    // original: "  name = old\n" keeps "  name ", which "%s=%s\n" turns into "  name =new\n".
    if (split.value) return line.substr(0, split.key_end);
    while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

int fail(int code) {
    VLIB_ERR(code);
    return -1;
}

int set_key_value(const char* path, const char* key, const char* value, const char* format) {
    const std::string file = vexa::platform::path(path);
    vexa::UniqueFile in{std::fopen(file.c_str(), "re")};
    if (!in) {
        // Only a file that does not exist is created; any other open failure is reported.
        if (errno != ENOENT) return fail(ERR_OPEN_FAILED);
        // as_line adds a line feed in case the format ends without one.
        if (const int code = create_with(file, as_line(format_line(format, key, value)))) return fail(code);
        return 1;
    }
    vexa::platform::Rewrite rewrite(in.get(), file);
    if (const int code = rewrite.begin()) return fail(code);

    LineReader reader(in.get());
    std::string copy;
    bool replaced = false;
    while (reader.next()) {
        // The copy is split because split_key_line writes into it; the original stays whole for
        // writing.
        copy.assign(reader.c_str());
        const KeyLine split = split_key_line(copy.data(), key);
        bool written = true;
        if (!split.matches) {
            written = rewrite.put(reader.line());
        } else if (!replaced) {  // later lines of the key are dropped
            written = rewrite.put_line(format_line(format, key_text(reader.c_str(), split), value));
            replaced = true;
        }
        if (!written) return fail(ERR_WRITE_FAILED);
    }
    // No line held the key, so the new line goes at the end.
    if (!replaced && !rewrite.put_line(format_line(format, key, value))) return fail(ERR_WRITE_FAILED);
    if (const int code = rewrite.commit(ERR_WRITE_FAILED)) return fail(code);
    return 1;
}

}  // namespace

extern "C" int VLIBFileSetKeyValue(const char* path, const char* key, const char* value, const char* format) {
    if (!format) format = kDefaultLineFormat;
    if (!path || !key || !value || has_line_break(key) || has_line_break(value) || !valid_line_format(format)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return set_key_value(path, key, value, format); });
}
