/*
 * Writes a table as key-value lines through a checked printf format, optionally under a
 * "[section]" header.
 */
#include <cstdio>

#include "hash/hash_internal.hpp"
#include "vexa_private.h"

using namespace vexa::hash;

extern "C" int VLIBSzHash2File(FILE *fp, const char *szSection, const VLIBSzHash *pHash, const char *szFormat) {
    const char* format = szFormat ? szFormat : "%s=%s\n";
    if (!fp || !VLIBKeyValueFormatCheck(format)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (szSection && std::fprintf(fp, "[%s]\n", szSection) < 0) {
        VLIB_ERR(ERR_WRITE_FAILED);
        return -1;
    }
    // A null table writes only the header, if any, and succeeds.
    if (!pHash) return 0;
    // Lines follow bucket order, not insertion or key order.
    for (uint32_t i = 0; i < pHash->nBucket; ++i) {
        const VLIBSzHashBucket& bucket = pHash->rgBucket[i];
        if (!IsLive(bucket)) continue;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The format has passed VLIBKeyValueFormatCheck, so its two %s conversions take exactly
        // these two strings.
        const int written = std::fprintf(fp, format, KeyOf(pHash, bucket), ValueOf(pHash, bucket));
#pragma GCC diagnostic pop
        if (written < 0) {
            VLIB_ERR(ERR_WRITE_FAILED);
            return -1;
        }
    }
    return 0;
}
