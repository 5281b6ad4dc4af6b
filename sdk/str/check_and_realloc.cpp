/*
 * Makes sure *ppData holds at least cbNeed bytes, allocating or growing it and recording the size
 * in *pcbAlloc; returns 0 or -1.
 */
#include <cerrno>
#include <cstdlib>

#include "vexa/str.h"
#include "vexa_private.h"

extern "C" int VEXACheckAndRealloc(void **ppData, int *pcbAlloc, int cbNeed) {
    if (!ppData || !pcbAlloc || cbNeed <= 0) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    // Only a fresh block is zeroed; the bytes that realloc adds below are not cleared.
    if (!*ppData) {
        *ppData = std::calloc(1, static_cast<size_t>(cbNeed));
        if (!*ppData) {
            VLIBSyslog(LOG_ERR, "%s:%d NULL == *ppData, NULL == malloc(%d). errno=%d/%m", VEXA_SOURCE, __LINE__, cbNeed,
                       errno);
            VLIB_ERR(ERR_OUT_OF_MEMORY);
            return -1;
        }
        *pcbAlloc = cbNeed;
        return 0;
    }
    if (*pcbAlloc <= 0) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (cbNeed <= *pcbAlloc) return 0;
    void* grown = std::realloc(*ppData, static_cast<size_t>(cbNeed));
    if (!grown) {
        VLIBSyslog(LOG_ERR, "%s:%d NULL != *ppData, cbNeed=[%d] > *pcbAlloc=[%d]. errno=%d/%m", VEXA_SOURCE, __LINE__,
                   cbNeed, *pcbAlloc, errno);
        // When growth fails, the old block is freed and both outputs are reset, so the caller's
        // data is lost but not leaked.
        std::free(*ppData);
        *ppData = nullptr;
        *pcbAlloc = 0;
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    *ppData = grown;
    *pcbAlloc = cbNeed;
    return 0;
}
