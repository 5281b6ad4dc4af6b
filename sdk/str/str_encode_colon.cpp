/*
 * Escapes ':' as ";," and ';' as ";;" and copies other bytes unchanged, so the output holds no
 * colon; returns the encoded length.
 */
#include <climits>
#include <cstring>

#include "vexa/str.h"
#include "vexa_private.h"

extern "C" int VLIBStrEncodeColon(const char *szIn, char *szOut, size_t cbOut) {
    if (!szIn || !szOut || szIn == szOut) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    size_t written = 0;
    for (const char* read = szIn; *read; ++read) {
        const char* piece = *read == ':' ? ";," : *read == ';' ? ";;" : read;
        const size_t piece_length = piece == read ? 1 : 2;
        // Each piece is checked with room left for the terminator, so "a:b" needs cbOut of at
        // least 5. On failure szOut may hold a partial, unterminated result.
        if (written + piece_length + 1 > cbOut || written + piece_length > INT_MAX) {
            VLIB_ERR(ERR_BUFFER_TOO_SMALL);
            return -1;
        }
        std::memcpy(szOut + written, piece, piece_length);
        written += piece_length;
    }
    if (cbOut < 1) {
        VLIB_ERR(ERR_BUFFER_TOO_SMALL);
        return -1;
    }
    szOut[written] = '\0';
    return static_cast<int>(written);
}
