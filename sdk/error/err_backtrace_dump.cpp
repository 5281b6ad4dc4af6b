#include "error_state.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/error.h"
#include "vexa/platform/platform.hpp"
#include "vexa/syslog.h"
#include "vexa_private.h"

extern "C" void VLIBErrBacktraceDump(void) {
    const auto& s = vexa::error::state();
    if (!s.symbols) return;
    // The system log first: it needs no allocation, so the trace reaches it
    // even when the console cannot be opened.
    for (int i = 0; i < s.frame_count; ++i) VLIBSyslog(LOG_ERR, "%s\n", s.symbols[i]);
    vexa::guarded([&] {
        if (vexa::UniqueFile console{std::fopen(vexa::platform::path("/dev/console").c_str(), "we")}) {
            for (int i = 0; i < s.frame_count; ++i) std::fprintf(console.get(), "%s\n", s.symbols[i]);
        }
    });
}
