/*
 * Looks up a key's value in a key-value text file, trimmed of space and surrounding quotes, and
 * copies it into the caller's buffer when it fits. The result counts the terminating zero, so a
 * null buffer with size 0 measures; 0 with ERR_NOT_FOUND means no matching line with a value.
 */
#include <cstring>
#include <string>

#include "kvfile_internal.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/kvfile.h"
#include "vexa/platform/platform.hpp"
#include "vexa/str.h"
#include "vexa_private.h"

namespace {

using vexa::kvfile::KeyLine;

// The value part without its line feed, or null when the line has no value.
char* value_of(const KeyLine& split) {
    if (!split.value) return nullptr;
    char* value = const_cast<char*>(split.value);
    if (char* feed = std::strchr(value, '\n')) *feed = '\0';
    return *value ? value : nullptr;
}

int get_key_value(const char* path, const char* key, char* buf, int size, int flags) {
    vexa::UniqueFile in{std::fopen(vexa::platform::path(path).c_str(), "re")};
    if (!in) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    vexa::kvfile::LineReader reader(in.get());
    std::string copy;
    int result = 0;
    while (reader.next()) {
        // Each line is copied because split_key_line gets a writable pointer and value_of cuts the
        // line feed in place.
        copy.assign(reader.c_str());
        const KeyLine split = vexa::kvfile::split_key_line(copy.data(), key);
        if (!split.matches) continue;
        char* value = value_of(split);
        if (!value) {
            // An empty value ends a first-match search as not found; with OP_FIND_LAST a later
            // line may still supply one.
            if (flags & OP_FIND_LAST) continue;
            break;
        }
        // For " a b " the trimmed "a b" gives 4.
        result = VLIBStrTrimSpace(value, nullptr) + 1;
        if (buf && result <= size) std::memcpy(buf, value, static_cast<size_t>(result));
        if (!(flags & OP_FIND_LAST)) break;
    }
    if (std::ferror(in.get())) {
        VLIB_ERR(ERR_READ_FAILED);
        return -1;
    }
    in.reset();
    if (buf && result > size) {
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

extern "C" int VLIBFileGetKeyValue(const char* path, const char* key, char* buf, int size, int flags) {
    if (!path || !key || flags < 0 || (!buf && size != 0) || vexa::kvfile::has_line_break(key)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return get_key_value(path, key, buf, size, flags); });
}
