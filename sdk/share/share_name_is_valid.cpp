/*
 * Accepts a name made of ASCII letters, digits, '.', '-', '_', space and any byte from 0x80 up,
 * that does not start with '-' or a space and does not end with a space; returns 1 or 0.
 */
#include <cstring>

#include "vexa/share.h"
#include "vexa/unicode.h"
#include "vexa_private.h"

extern "C" int VEXAShareNameIsValid(const char* szName) {
    if (szName == nullptr || szName[0] == '\0') return 0;
    const size_t length = std::strlen(szName);
    if (szName[0] == '-' || szName[0] == ' ' || szName[length - 1] == ' ') return 0;
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(szName[i]);
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '-' || c == '_' || c == ' ' || c >= 0x80;
        if (!allowed) return 0;
    }
    // The upper limit applies to the count from VLIBUnicodeUTF8StrCountChar, not to the byte
    // length, so multi-byte characters are not charged per byte.
    const int characters = VLIBUnicodeUTF8StrCountChar(szName);
    return characters >= 1 && characters <= SHARE_NAME_MAX_CHARS ? 1 : 0;
}
