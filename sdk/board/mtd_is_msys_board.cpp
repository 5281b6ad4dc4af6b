#include <cstdint>

#include "vexa/board.h"
#include "vexa/platform.hpp"

extern "C" int VEXAMTDIsMSysBoard(void) {
    std::uint32_t flags = 0;
    return vexa::platform::board_flags(&flags) == 0 && (flags & 1u) ? 1 : 0;
}
