/*
 * Prints each saved symbol line to standard output; prints nothing when no symbols are held.
 */
#include <cstdio>

#include "error_state.hpp"
#include "vexa/error.h"

extern "C" void VLIBErrBacktracePrint(void) {
    const auto& s = vexa::error::state();
    if (!s.symbols) return;
    for (int i = 0; i < s.frame_count; ++i) std::printf("%s\n", s.symbols[i]);
}
