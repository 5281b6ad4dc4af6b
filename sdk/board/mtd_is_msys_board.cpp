/*
 * Returns 1 when reading the platform board flags succeeds and bit 0 is set, otherwise 0.
 */
#include <cstdint>

#include "vexa/board.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

extern "C" int VEXAMTDIsMSysBoard(void) {
    return vexa::guarded(0, [] {
        std::uint32_t flags = 0;
        return vexa::platform::board_flags(&flags) == 0 && (flags & 1u) ? 1 : 0;
    });
}
