#include <cstdint>
#include <cstring>

#include "share_internal.hpp"
#include "vexa_private.h"

extern "C" int VEXAShareDBUnPack(const void* pValue, PVEXASHARE* ppShare) {
    return vexa::guarded(-1, [&] {
        if (pValue == nullptr || ppShare == nullptr) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }
        // Without the length the store reported, the value's own size word
        // is all there is to go by; it must at least cover the header.
        uint32_t size = 0;
        std::memcpy(&size, static_cast<const unsigned char*>(pValue) + 40, sizeof size);
        if (size <= static_cast<uint32_t>(vexa::share::kValueHeader) || size > INT32_MAX) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }
        return vexa::share::unpack(pValue, static_cast<int>(size), ppShare) ? 0 : -1;
    });
}
