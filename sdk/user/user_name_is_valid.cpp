/*
 * Accepts a user name only if it is non-empty, does not start with '-' or a space, does not end
 * with a space, and holds only ASCII letters, digits, '.', '-', '_', spaces or bytes from 0x80 up.
 * It must also have between 1 and USER_NAME_MAX_CHARS UTF-8 characters. Returns 1 or 0.
 */
#include <cstring>

#include "vexa/unicode.h"
#include "vexa/user.h"
#include "vexa_private.h"

namespace {

bool allowed(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '.' || byte == '-' || byte == '_' || byte == ' ' || byte >= 0x80;
}

}  // namespace

extern "C" int VEXAUserNameIsValid(const char* szName) {
    if (szName == nullptr || *szName == '\0') return 0;
    const size_t length = std::strlen(szName);
    if (szName[0] == '-' || szName[0] == ' ' || szName[length - 1] == ' ') return 0;
    for (size_t i = 0; i < length; ++i)
        if (!allowed(static_cast<unsigned char>(szName[i]))) return 0;
    const int characters = VLIBUnicodeUTF8StrCountChar(szName);
    return characters > 0 && characters <= USER_NAME_MAX_CHARS ? 1 : 0;
}
