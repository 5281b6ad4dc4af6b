/*
 * Adds one line to a text file: at the end, before the first line, or before or after the first
 * (or, with OP_FIND_LAST, the last) line a pattern matches. A missing file is created holding just
 * the line. Appending writes in place and syncs; any other insertion copies the file through a
 * Rewrite, putting the line before a chosen line number. Returns 1 when added, 0 with
 * ERR_NOT_FOUND when the pattern matches nothing, -1 on failure.
 */
#include <unistd.h>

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

// Appends line at the end of the open file, on a line of its own.
int append(FILE* file, const char* line) {
    // The last byte is read so that a file not ending in a line feed gets one first: for "a=1"
    // without a feed, "\n" precedes the new line.
    if (std::fseek(file, 0, SEEK_END) != 0) return ERR_WRITE_FAILED;
    const long size = std::ftell(file);
    if (size < 0) return ERR_WRITE_FAILED;
    bool needs_feed = false;
    if (size > 0) {
        if (std::fseek(file, -1, SEEK_END) != 0) return ERR_WRITE_FAILED;
        needs_feed = std::fgetc(file) != '\n';
        if (std::fseek(file, 0, SEEK_END) != 0) return ERR_WRITE_FAILED;
    }
    const std::string text = (needs_feed ? "\n" : "") + as_line(line);
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0 ||
        fsync(fileno(file)) != 0) {
        return ERR_WRITE_FAILED;
    }
    return 0;
}

// The number of the line before which the new line goes, 0 when the pattern
// matches no line, or a negative code.
long insert_position(FILE* in, const char* pattern, int flags) {
    LineReader reader(in);
    long position = 0;
    for (long number = 1; reader.next(); ++number) {
        const int match = line_matches(reader.c_str(), pattern, flags);
        if (match < 0) return match;
        if (!match) continue;
        position = (flags & OP_ADD_AFTER) ? number + 1 : number;
        if (!(flags & OP_FIND_LAST)) break;
    }
    if (std::ferror(in)) return -ERR_READ_FAILED;
    return position;
}

int add_line(const char* path, const char* pattern, const char* line, int flags) {
    const std::string file = vexa::platform::path(path);
    vexa::UniqueFile target{std::fopen(file.c_str(), "r+e")};
    if (!target) {
        if (errno != ENOENT) return fail(ERR_OPEN_FAILED);
        if (const int code = create_with(file, as_line(line))) return fail(code);
        return 1;
    }

    long position = 1;
    if (!pattern && (flags & OP_ADD_AFTER)) {
        const int code = append(target.get(), line);
        // release() hands the stream to fclose so its result is checked; an append error wins over
        // a close error.
        if (std::fclose(target.release()) != 0 || code) return fail(code ? code : ERR_WRITE_FAILED);
        return 1;
    }
    if (pattern) {
        position = insert_position(target.get(), pattern, flags);
        if (position < 0) return fail(static_cast<int>(-position));
        if (position == 0) {
            VLIB_ERR(ERR_NOT_FOUND);
            return 0;
        }
        // insert_position read the stream to its end, so the copy must start again from the top.
        std::rewind(target.get());
    }

    vexa::platform::Rewrite rewrite(target.get(), file);
    if (const int code = rewrite.begin()) return fail(code);
    LineReader reader(target.get());
    bool inserted = false;
    for (long number = 1; reader.next(); ++number) {
        if (number == position) {
            if (!rewrite.put_line(line)) return fail(ERR_WRITE_FAILED);
            inserted = true;
        }
        if (!rewrite.put(reader.line())) return fail(ERR_WRITE_FAILED);
    }
    // A position past the last line, as after a match on the final line, is never reached in the
    // loop, so the line goes at the end.
    if (!inserted && !rewrite.put_line(line)) return fail(ERR_WRITE_FAILED);
    if (const int code = rewrite.commit(ERR_READ_FAILED)) return fail(code);
    return 1;
}

}  // namespace

extern "C" int VLIBFileAddLine(const char* path, const char* pattern, const char* line, int flags) {
    if (!path || !line || flags < 0 || has_line_break(line)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return add_line(path, pattern, line, flags); });
}
