#include <unicode/ucol.h>

#include <string>

#include "unicode_internal.hpp"
#include "vexa/unicode.h"
#include "vexa_private.h"

using namespace vexa::unicode;

// Both names are upper-cased before the collator sees them, so that forms
// that differ only in case ("straße", "STRASSE") compare equal.
extern "C" int VLIBUnicodeUTF8StrCaseCmp(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -2;
    }
    UCollator* collator = VLIBUnicodeOpenCollator();
    if (collator == nullptr) return -2;

    std::u16string upper_a;
    std::u16string upper_b;
    int code = utf8_to_upper_utf16(a, upper_a);
    if (code == 0) code = utf8_to_upper_utf16(b, upper_b);
    if (code != 0) {
        VLIB_ERR(code);
        return -2;
    }
    switch (ucol_strcoll(collator, upper_a.data(), static_cast<int32_t>(upper_a.size()), upper_b.data(),
                         static_cast<int32_t>(upper_b.size()))) {
        case UCOL_LESS: return -1;
        case UCOL_GREATER: return 1;
        default: return 0;
    }
}
