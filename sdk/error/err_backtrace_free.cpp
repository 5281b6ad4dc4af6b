/*
 * Frees the saved symbol strings and clears the pointer, so a second call frees nothing.
 */
#include <cstdlib>

#include "error_state.hpp"
#include "vexa/error.h"

extern "C" void VLIBErrBacktraceFree(void) {
    auto& s = vexa::error::state();
    std::free(s.symbols);
    s.symbols = nullptr;
}
