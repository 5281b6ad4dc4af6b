/*
 * Converts UTF-8 text into the code page at a given index. A UTF-8 index passes the text straight
 * through. Any other index goes through UTF-16 and the shared converter for that page. The bytes
 * land in the caller's buffer only when they fit whole. The return is the converted length, so a
 * first call with no buffer and size 0 tells a caller how big a buffer to make.
 */
#include <unicode/ucnv.h>

#include <new>
#include <string>

#include "unicode_internal.hpp"
#include "vexa/unicode.h"
#include "vexa_private.h"

using namespace vexa::unicode;

namespace {

// The converter says how many bytes the text takes before it is written, so
// that converters which add a byte order mark fit as well.
int from_utf16(UConverter* converter, std::u16string_view utf16, std::string& out) noexcept {
    UErrorCode status = U_ZERO_ERROR;
    // This call has no buffer, so it only measures: ICU reports the length with
    // U_BUFFER_OVERFLOW_ERROR, which is expected here and not treated as a failure.
    const int32_t needed =
        ucnv_fromUChars(converter, nullptr, 0, utf16.data(), static_cast<int32_t>(utf16.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return ERR_OPERATION_FAILED;
    try {
        out.assign(static_cast<size_t>(needed) + 1, '\0');
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEMORY;
    }
    // The overflow status from the measuring call must be cleared first, or ICU would return at
    // once without converting.
    status = U_ZERO_ERROR;
    const int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()), utf16.data(),
                                           static_cast<int32_t>(utf16.size()), &status);
    if (U_FAILURE(status)) return ERR_OPERATION_FAILED;
    out.resize(static_cast<size_t>(length));
    return 0;
}

}  // namespace

extern "C" int VLIBUnicodeStrUTF8ToCP(int index, const char* text, char* buf, int size) {
    if (bad_output_arguments(text, buf, size)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (index == CODEPAGE_UTF8) return store_result(text, buf, size);

    UConverter* converter = VLIBUnicodeOpenConvertor(index);
    if (converter == nullptr) return -1;
    std::u16string utf16;
    std::string result;
    int code = to_utf16(text, utf16);
    if (code == 0) code = from_utf16(converter, utf16, result);
    if (code != 0) {
        VLIB_ERR(code);
        return -1;
    }
    return store_result(result, buf, size);
}
