/*
 * Reverses VLIBStrEncodeColon: ";," becomes ':' and ";;" becomes ';', and a ';' followed by
 * anything else ends the output. Returns the decoded length.
 */
#include <climits>
#include <cstring>

#include "vexa/str.h"
#include "vexa_private.h"

extern "C" int VLIBStrDecodeColon(const char *szIn, char *szOut, size_t cbOut) {
    if (!szIn || !szOut || szIn == szOut) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const size_t length = std::strlen(szIn);
    // Decoding never lengthens text, so strlen(szIn)+1 bytes always suffice; "a;,b" gives "a:b"
    // and returns 3.
    if (cbOut < length + 1 || length > INT_MAX) {
        VLIB_ERR(ERR_BUFFER_TOO_SMALL);
        return -1;
    }
    size_t written = 0;
    for (size_t i = 0; i < length; ++written) {
        if (szIn[i] != ';') {
            szOut[written] = szIn[i++];
        } else if (szIn[i + 1] == ',') {
            szOut[written] = ':';
            i += 2;
        } else if (szIn[i + 1] == ';') {
            szOut[written] = ';';
            i += 2;
        } else {
            break;  // a lone ";" ends the text
        }
    }
    szOut[written] = '\0';
    return static_cast<int>(written);
}
