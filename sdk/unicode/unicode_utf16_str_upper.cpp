/*
 * Upper-cases a zero-terminated UTF-16 string into a malloc'd buffer that the caller owns. It
 * grows the buffer with realloc when the result plus its zero exceeds capacity, and returns the
 * result's length in code units.
 */
#include <unicode/ustring.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "unicode_internal.hpp"
#include "vexa/unicode.h"
#include "vexa_private.h"

using namespace vexa::unicode;

extern "C" int VLIBUnicodeUTF16StrUpper(const VLIBUTF16Unit* text, VLIBUTF16Unit** dest, int capacity) {
    if (text == nullptr || dest == nullptr || *dest == nullptr || capacity <= 0) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    std::u16string upper;
    if (const int code = to_upper(std::u16string_view(text, static_cast<size_t>(u_strlen(text))), upper)) {
        VLIB_ERR(code);
        return -1;
    }
    const size_t needed = upper.size() + 1;
    if (needed > static_cast<size_t>(capacity)) {
        // On growth *dest is replaced and the caller's old pointer no longer holds; when realloc
        // fails, *dest is left as it was.
        void* grown = std::realloc(*dest, needed * sizeof(VLIBUTF16Unit));
        if (grown == nullptr) {
            VLIB_ERR(ERR_OUT_OF_MEMORY);
            return -1;
        }
        *dest = static_cast<VLIBUTF16Unit*>(grown);
    }
    std::memcpy(*dest, upper.c_str(), needed * sizeof(VLIBUTF16Unit));
    return static_cast<int>(upper.size());
}
