// Conversions shared by the Unicode functions. The helpers return 0 or the
// library code of their failure and record nothing, so that each public
// function records the failure in its own name.
#ifndef VEXA_UNICODE_INTERNAL_HPP
#define VEXA_UNICODE_INTERNAL_HPP

#include <unicode/ustring.h>

#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "vexa/error.h"
#include "vexa/unicode.h"

namespace vexa::unicode {

// Longest text taken, so that every length of the conversions fits an int.
inline constexpr size_t kMaxTextBytes = INT_MAX / 8;

inline bool bad_output_arguments(const char* text, const char* buf, int size) {
    return text == nullptr || size < 0 || (buf == nullptr && size > 0);
}

[[nodiscard]] inline int to_utf16(std::string_view utf8, std::u16string& out) noexcept {
    if (utf8.size() > kMaxTextBytes) return ERR_BAD_PARAMETERS;
    try {
        out.assign(utf8.size() + 1, u'\0');  // never more code units than bytes
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEMORY;
    }
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                  static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status)) return ERR_OPERATION_FAILED;
    out.resize(static_cast<size_t>(length));
    return 0;
}

[[nodiscard]] inline int to_utf8(std::u16string_view utf16, std::string& out) noexcept {
    if (utf16.size() > kMaxTextBytes) return ERR_BAD_PARAMETERS;
    try {
        out.assign(3 * utf16.size() + 1, '\0');  // at most 3 bytes per code unit
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEMORY;
    }
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(),
                static_cast<int32_t>(utf16.size()), &status);
    if (U_FAILURE(status)) return ERR_OPERATION_FAILED;
    out.resize(static_cast<size_t>(length));
    return 0;
}

// Upper-cases in the library's locale; a result longer than the first guess
// is mapped again into the room ICU asks for.
[[nodiscard]] inline int to_upper(std::u16string_view text, std::u16string& out) noexcept {
    if (text.size() > kMaxTextBytes) return ERR_BAD_PARAMETERS;
    const char* locale = nullptr;
    if (VLIBUnicodeGetLocale(nullptr, &locale) != 1) return VLIBErrGet();
    try {
        out.assign(2 * text.size() + 1, u'\0');
        for (int attempt = 0; attempt < 2; ++attempt) {
            UErrorCode status = U_ZERO_ERROR;
            const int32_t length = u_strToUpper(out.data(), static_cast<int32_t>(out.size()), text.data(),
                                                static_cast<int32_t>(text.size()), locale, &status);
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                out.assign(static_cast<size_t>(length) + 1, u'\0');
                continue;
            }
            if (U_FAILURE(status)) return ERR_OPERATION_FAILED;
            out.resize(static_cast<size_t>(length));
            return 0;
        }
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEMORY;
    }
    return ERR_OPERATION_FAILED;
}

[[nodiscard]] inline int utf8_to_upper_utf16(std::string_view utf8, std::u16string& out) noexcept {
    std::u16string utf16;
    if (const int code = to_utf16(utf8, utf16)) return code;
    return to_upper(utf16, out);
}

// Hands a result to a caller's buffer: whole with its zero when it fits below
// size, otherwise the empty string, never a cut text. Returns its length.
inline int store_result(std::string_view result, char* buf, int size) noexcept {
    if (buf != nullptr && size > 0) {
        if (result.size() < static_cast<size_t>(size)) {
            std::memcpy(buf, result.data(), result.size());
            buf[result.size()] = '\0';
        } else {
            buf[0] = '\0';
        }
    }
    return static_cast<int>(result.size());
}

}  // namespace vexa::unicode

#endif
