#include "error_state.hpp"
#include "raii.hpp"
#include "vexa/error.h"
#include "vexa/platform.hpp"
#include "vexa/syslog.h"

extern "C" void VLIBErrBacktraceDump(void) {
    const auto& s = vexa::error::state();
    if (!s.symbols) return;
    if (vexa::UniqueFile console{std::fopen(vexa::platform::path("/dev/console").c_str(), "we")}) {
        for (int i = 0; i < s.frame_count; ++i) std::fprintf(console.get(), "%s\n", s.symbols[i]);
    }
    for (int i = 0; i < s.frame_count; ++i) VLIBSyslog(LOG_ERR, "%s\n", s.symbols[i]);
}
