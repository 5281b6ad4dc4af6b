/*
 * Counts the code points of UTF-8 text by converting it to UTF-16 first, so a surrogate pair
 * counts as one character.
 */
#include <unicode/ustring.h>

#include <string>

#include "unicode_internal.hpp"
#include "vexa/unicode.h"
#include "vexa_private.h"

using namespace vexa::unicode;

extern "C" int VLIBUnicodeUTF8StrCountChar(const char* text) {
    if (text == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    std::u16string utf16;
    if (const int code = to_utf16(text, utf16)) {
        VLIB_ERR(code);
        return -1;
    }
    return u_countChar32(utf16.data(), static_cast<int32_t>(utf16.size()));
}
