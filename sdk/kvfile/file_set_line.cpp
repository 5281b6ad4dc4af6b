/*
 * Replaces the first line matching a pattern, or the last one under OP_FIND_LAST. A null line
 * deletes it instead. A missing file is created holding just that line. A first pass finds the
 * target's line number; the stream is then rewound, and a second pass copies every line through a
 * Rewrite with the target substituted. It returns 1, 0 with ERR_NOT_FOUND, or -1.
 */
#include <cerrno>
#include <string>

#include "kvfile_internal.hpp"
#include "vexa/platform/rewrite.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/kvfile.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

namespace {

using namespace vexa::kvfile;

int fail(int code) {
    VLIB_ERR(code);
    return -1;
}

int set_line(const char* path, const char* pattern, const char* line, int flags) {
    const std::string file = vexa::platform::path(path);
    vexa::UniqueFile in{std::fopen(file.c_str(), "re")};
    if (!in) {
        if (errno != ENOENT) return fail(ERR_OPEN_FAILED);
        // A null line makes the created file empty.
        if (const int code = create_with(file, line ? as_line(line) : std::string())) return fail(code);
        return 1;
    }

    // Line numbers start at 1, so 0 means no line matched.
    long target = 0;
    {
        LineReader reader(in.get());
        // The reader lives in its own block, so its buffer is freed before the second pass makes a
        // new one.
        for (long number = 1; reader.next(); ++number) {
            const int match = line_matches(reader.c_str(), pattern, flags);
            if (match < 0) return fail(-match);
            if (!match) continue;
            target = number;
            if (!(flags & OP_FIND_LAST)) break;
        }
        if (std::ferror(in.get())) return fail(ERR_READ_FAILED);
    }
    if (target == 0) {
        VLIB_ERR(ERR_NOT_FOUND);
        return 0;
    }

    // The first pass stopped at the match or at end of file; rewind returns to the start and
    // clears the end and error indicators.
    std::rewind(in.get());
    vexa::platform::Rewrite rewrite(in.get(), file);
    if (const int code = rewrite.begin()) return fail(code);
    LineReader reader(in.get());
    for (long number = 1; reader.next(); ++number) {
        bool written = true;
        if (number != target) {
            written = rewrite.put(reader.line());
        } else if (line) {
            written = rewrite.put_line(line);
        }
        if (!written) return fail(ERR_WRITE_FAILED);
    }
    if (const int code = rewrite.commit(ERR_READ_FAILED)) return fail(code);
    return 1;
}

}  // namespace

extern "C" int VLIBFileSetLine(const char* path, const char* pattern, const char* line, int flags) {
    if (!path || !pattern || flags < 0 || has_line_break(line)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return set_line(path, pattern, line, flags); });
}
