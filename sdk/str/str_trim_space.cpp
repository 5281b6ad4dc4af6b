/*
 * Trims spaces, tabs, newlines and carriage returns from both ends of szIn, then removes one pair
 * of enclosing double quotes. Writes to szOut or in place and returns the kept length.
 */
#include <climits>
#include <cstring>

#include "vexa/str.h"
#include "vexa_private.h"

namespace {
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
}  // namespace

extern "C" int VLIBStrTrimSpace(char *szIn, char *szOut) {
    if (!szIn) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const size_t length = std::strlen(szIn);
    // An output that starts inside the text would be overwritten while it is read.
    if (length > INT_MAX || (szOut && szOut > szIn && szOut <= szIn + length)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    char* dest = szOut ? szOut : szIn;
    const char* begin = szIn;
    while (IsSpace(*begin)) ++begin;
    const char* end = szIn + length;
    while (end > begin && IsSpace(end[-1])) --end;
    // Quotes are removed after trimming, and the inside is not trimmed again: a quote, " a ", a
    // quote gives " a " of length 3. A lone quote stays.
    if (end - begin > 1 && *begin == '"' && end[-1] == '"') {
        ++begin;
        --end;
    }
    const size_t kept = static_cast<size_t>(end - begin);
    std::memmove(dest, begin, kept);
    dest[kept] = '\0';
    return static_cast<int>(kept);
}
