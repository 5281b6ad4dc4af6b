/*
 * Copies a share description into a newly allocated record. Its string fields are gathered through
 * the member pointers in kStringFields, so alloc_record gets them in that table's order.
 */
#include "share_internal.hpp"
#include "vexa_private.h"

extern "C" PVEXASHARE VEXAShareAlloc(const VEXASHARE* pShare) {
    return vexa::guarded(PVEXASHARE{nullptr}, [&]() -> PVEXASHARE {
        if (pShare == nullptr) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return nullptr;
        }
        const char* strings[vexa::share::kStrings];
        for (int i = 0; i < vexa::share::kStrings; ++i) strings[i] = pShare->*vexa::share::kStringFields[i];
        return vexa::share::alloc_record(strings, pShare->fType, pShare->browseable, pShare->ftpWriteOnly);
    });
}
