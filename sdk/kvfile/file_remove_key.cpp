/*
 * Deletes every line whose key equals the given key. The other lines are copied through a
 * vexa::platform::Rewrite, which is committed only when at least one line was dropped. Each line
 * is tested on a copy, because split_key_line cuts the key off in place, while the untouched
 * original is what gets written. It returns the count removed, 0 with ERR_NOT_FOUND, or -1.
 */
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

int remove_key(const char* path, const char* key) {
    const std::string file = vexa::platform::path(path);
    vexa::UniqueFile in{std::fopen(file.c_str(), "re")};
    if (!in) return -1;  // the error state is left as it was

    vexa::platform::Rewrite rewrite(in.get(), file);
    if (const int code = rewrite.begin()) return fail(code);
    LineReader reader(in.get());
    std::string copy;
    int removed = 0;
    while (reader.next()) {
        copy.assign(reader.c_str());
        if (split_key_line(copy.data(), key).matches) {
            ++removed;
        } else if (!rewrite.put(reader.line())) {
            return fail(ERR_WRITE_FAILED);
        }
    }
    if (removed == 0) {
        // With nothing removed the rewrite is never committed; a loop that ended on a read error
        // rather than at end of file still counts as a failure.
        if (!reader.at_end()) return fail(ERR_WRITE_FAILED);
        VLIB_ERR(ERR_NOT_FOUND);
        return 0;
    }
    if (const int code = rewrite.commit(ERR_WRITE_FAILED)) return fail(code);
    return removed;
}

}  // namespace

extern "C" int VLIBFileRemoveKey(const char* path, const char* key) {
    if (!path || !key || has_line_break(key)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return remove_key(path, key); });
}
