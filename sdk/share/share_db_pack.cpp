#include "share_internal.hpp"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

extern "C" void* VEXAShareDBPack(const VEXASHARE* pShare) {
    return vexa::guarded(static_cast<void*>(nullptr), [&]() -> void* {
        if (pShare == nullptr) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return nullptr;
        }
        // Packed from a checked compact copy: what the store holds is always
        // a record VEXAShareAlloc accepts.
        vexa::HeapPtr<VEXASHARE> compact(VEXAShareAlloc(pShare));
        if (!compact) return nullptr;
        return vexa::share::pack_record(*compact);
    });
}
