#include <cstring>

#include "vexa/hash.h"

// Beyond "%s", then "=", then "%s", then a line feed, the format may hold no
// other conversion: the writer passes exactly a key and a value, and any other
// directive would read an argument that is not there.
extern "C" int VLIBKeyValueFormatCheck(const char *szFormat) {
    if (!szFormat) return 1;
    const char* conversions[2] = {};
    int found = 0;
    for (const char* p = szFormat; *p; ++p) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        if (p[1] != 's' || found == 2) return 0;
        conversions[found++] = p++;
    }
    if (found != 2) return 0;
    const char* equals = std::strchr(conversions[0] + 2, '=');
    if (!equals || equals >= conversions[1]) return 0;
    return std::strchr(conversions[1] + 2, '\n') ? 1 : 0;
}
