/*
 * Replaces the first occurrence of szOld in sz with szNew, writing into szOut, or in place when
 * szOut is null or sz. Returns 1 after a replacement, 0 when szOld is absent and -1 on error.
 */
#include <cstdint>
#include <cstring>

#include "vexa/str.h"
#include "vexa_private.h"

extern "C" int VLIBStrReplace(char *sz, const char *szOld, const char *szNew, char *szOut, size_t cbBuf) {
    if (!sz || !szOld || !szNew) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const size_t length = std::strlen(sz);
    const size_t old_length = std::strlen(szOld);
    const size_t new_length = std::strlen(szNew);
    // Signed: a text longer than the string cannot occur in it and must not wrap.
    const int64_t result = static_cast<int64_t>(length) - static_cast<int64_t>(old_length) +
                           static_cast<int64_t>(new_length);
    // The check comes before the search, so a too-small cbBuf fails even when there is nothing to
    // replace.
    if (result >= 0 && static_cast<uint64_t>(result) + 1 > cbBuf) {
        VLIB_ERR(ERR_BUFFER_TOO_SMALL);
        return -1;
    }
    char* hit = std::strstr(sz, szOld);
    if (!hit) return 0;

    const size_t prefix = static_cast<size_t>(hit - sz);
    const char* rest = hit + old_length;
    const size_t rest_length = length - prefix - old_length;
    if (szOut && szOut != sz) {
        std::memmove(szOut, sz, prefix);
        std::memcpy(szOut + prefix, szNew, new_length);
        std::memmove(szOut + prefix + new_length, rest, rest_length + 1);
    } else {
        // The tail moves before szNew is copied, or a longer szNew would overwrite it. For
        // example, "abcd" with "bc" replaced by "XYZ" gives "aXYZd" and needs a cbBuf of 6.
        std::memmove(hit + new_length, rest, rest_length + 1);
        std::memcpy(hit, szNew, new_length);
    }
    return 1;
}
