/*
 * Copies the text after the first '[' up to the last ']' that follows it. Without a '[' the copy
 * starts at the line's first byte, and without a ']' it runs to the line's end. Example: "[homes]
 * x" yields "homes".
 */
#include <cstring>

#include "vexa/share.h"
#include "vexa_private.h"

extern "C" int VEXAShareParseSectionName(const char* szLine, char* szOut, int cbOut) {
    if (szLine == nullptr || szOut == nullptr || cbOut <= 0) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const char* open = std::strchr(szLine, '[');
    const char* begin = open != nullptr ? open + 1 : szLine;
    const char* close = std::strrchr(begin, ']');
    const size_t length = close != nullptr ? static_cast<size_t>(close - begin) : std::strlen(begin);
    // A name that leaves no room for its zero in cbOut makes szOut empty and fails.
    if (length >= static_cast<size_t>(cbOut)) {
        szOut[0] = '\0';
        VLIB_ERR(ERR_BUFFER_TOO_SMALL);
        return -1;
    }
    std::memcpy(szOut, begin, length);
    szOut[length] = '\0';
    return 0;
}
