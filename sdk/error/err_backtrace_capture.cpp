/*
 * Replaces the saved backtrace with the current call stack, up to kMaxFrames frames, together with
 * its symbol strings.
 */
#include <execinfo.h>

#include "error_state.hpp"
#include "vexa/error.h"

extern "C" void VLIBErrBacktraceCapture(void) {
    auto& s = vexa::error::state();
    VLIBErrBacktraceFree();
    s.frame_count = backtrace(s.frames, vexa::error::kMaxFrames);
    s.symbols = backtrace_symbols(s.frames, s.frame_count);
}
