/*
 * Finds the first line of a file that passes the kvfile pattern test, or the last one with
 * OP_FIND_LAST, and copies it into the caller's buffer without its line feed. VLIBFileGetLine
 * checks the arguments and runs get_line under vexa::guarded. get_line reads the file through
 * LineReader and tests each line with line_matches. It returns the line length plus one, 0 when
 * nothing matches, or -1 with the error recorded.
 */
#include <cstring>
#include <string_view>

#include "kvfile_internal.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/kvfile.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

namespace {

int get_line(const char* path, const char* pattern, char* buf, int size, int flags) {
    vexa::UniqueFile in{std::fopen(vexa::platform::path(path).c_str(), "re")};
    if (!in) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    vexa::kvfile::LineReader reader(in.get());
    int result = 0;
    while (reader.next()) {
        const int match = vexa::kvfile::line_matches(reader.c_str(), pattern, flags);
        if (match < 0) {
            VLIB_ERR(-match);
            return -1;
        }
        if (!match) continue;
        // Zeroed on every match, so under OP_FIND_LAST a shorter later line leaves no bytes of a
        // longer earlier one.
        std::memset(buf, 0, static_cast<size_t>(size));
        std::string_view line = reader.c_str();
        if (line.ends_with('\n')) line.remove_suffix(1);
        // Counts the terminator: a matching "a=b\n" gives 4, which fits only when size is at least
        // 4.
        result = static_cast<int>(line.size()) + 1;
        // A line that does not fit leaves the buffer zeroed, and the size check after the loop
        // reports it.
        if (result <= size) std::memcpy(buf, line.data(), line.size());
        if (!(flags & OP_FIND_LAST)) break;
    }
    if (std::ferror(in.get())) {
        VLIB_ERR(ERR_READ_FAILED);
        return -1;
    }
    if (result > size) {
        VLIB_ERR(ERR_BUFFER_TOO_SMALL);
        return -1;
    }
    if (result == 0) {
        VLIB_ERR(ERR_NOT_FOUND);
        return 0;
    }
    return result;
}

}  // namespace

extern "C" int VLIBFileGetLine(const char* path, const char* pattern, char* buf, int size, int flags) {
    if (!path || !pattern || !buf || size <= 0 || flags < 0) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return get_line(path, pattern, buf, size, flags); });
}
