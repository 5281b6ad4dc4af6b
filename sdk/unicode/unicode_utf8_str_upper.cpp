/*
 * Upper-cases UTF-8 text in the library's locale through a round trip in UTF-16, and returns the
 * result's length.
 */
#include <cstring>
#include <string>

#include "unicode_internal.hpp"
#include "vexa/unicode.h"
#include "vexa_private.h"

using namespace vexa::unicode;

extern "C" int VLIBUnicodeUTF8StrUpper(const char* text, char* buf, int size) {
    if (bad_output_arguments(text, buf, size)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    // Empty text skips the conversions and the locale lookup and yields length 0.
    if (*text == '\0') return store_result("", buf, size);

    std::u16string upper;
    std::string result;
    int code = utf8_to_upper_utf16(text, upper);
    if (code == 0) code = to_utf8(upper, result);
    if (code != 0) {
        VLIB_ERR(code);
        return -1;
    }
    return store_result(result, buf, size);
}
