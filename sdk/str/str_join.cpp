/*
 * Joins the non-null entries of rgsz with szSep into *pszOut, a heap buffer of *pcbOut bytes that
 * the caller owns. It reuses that buffer when it is large enough and grows it with realloc
 * otherwise; returns 0 or -1.
 */
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vexa/str.h"
#include "vexa_private.h"

extern "C" int VLIBStrJoin(const char *const *rgsz, int cEntries, const char *szSep, char **pszOut, int *pcbOut) {
    if (!rgsz || cEntries < 1 || !szSep || !pszOut || !pcbOut || (*pszOut && *pcbOut < 1)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        VLIBSyslog(LOG_ERR, "%s:%d Bad parameters!!", VEXA_SOURCE, __LINE__);
        return -1;
    }
    const size_t sep_length = std::strlen(szSep);
    uint64_t total = 0;
    for (int i = 0; i < cEntries; ++i) {
        if (rgsz[i]) total += std::strlen(rgsz[i]) + sep_length;
    }
    // Nothing to join: every entry null, or only empty ones without a separator.
    if (total == 0) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        VLIBSyslog(LOG_ERR, "%s:%d The input array is empty!!", VEXA_SOURCE, __LINE__);
        return -1;
    }
    // The terminating zero replaces the last separator; without one it needs its own byte.
    if (sep_length == 0) total += 1;

    if (total > INT_MAX) {
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        VLIBSyslog(LOG_ERR, "%s:%d Out of memory!!", VEXA_SOURCE, __LINE__);
        return -1;
    }
    const int needed = static_cast<int>(total);
    if (!*pszOut || *pcbOut < needed) {
        char* grown = static_cast<char*>(std::realloc(*pszOut, static_cast<size_t>(needed)));
        if (!grown) {
            // After a failed realloc the caller's old buffer is freed and the outputs are reset to
            // null and 0.
            std::free(*pszOut);
            *pszOut = nullptr;
            *pcbOut = 0;
            VLIB_ERR(ERR_OUT_OF_MEMORY);
            VLIBSyslog(LOG_ERR, "%s:%d Out of memory!!", VEXA_SOURCE, __LINE__);
            return -1;
        }
        *pszOut = grown;
        *pcbOut = needed;
    }

    // All *pcbOut bytes are cleared, so a reused larger buffer keeps nothing stale after the text.
    std::memset(*pszOut, 0, static_cast<size_t>(*pcbOut));
    char* write = *pszOut;
    for (int i = 0; i < cEntries; ++i) {
        if (!rgsz[i]) continue;
        const size_t length = std::strlen(rgsz[i]);
        std::memcpy(write, rgsz[i], length);
        std::memcpy(write + length, szSep, sep_length);
        write += length + sep_length;
    }
    // For {"a","bc"} with "," the 5-byte buffer holds "a,bc,", and the final comma becomes the
    // terminator. With an empty separator, the terminator goes into the extra byte.
    write[-static_cast<ptrdiff_t>(sep_length)] = '\0';
    return 0;
}
