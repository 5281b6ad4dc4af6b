#include <unicode/ucol.h>

#include <mutex>

#include "vexa/unicode.h"
#include "vexa_private.h"

// Opened once and kept for the life of the process: opening a collator loads
// its tables, comparing with an open one is cheap and leaves it unchanged.
extern "C" UCollator* VLIBUnicodeOpenCollator(void) {
    static std::mutex guard;
    static UCollator* collator = nullptr;
    const std::lock_guard lock(guard);
    if (collator != nullptr) return collator;

    const char* locale = nullptr;
    if (VLIBUnicodeGetLocale(nullptr, &locale) != 1) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    UCollator* opened = ucol_open(locale, &status);
    if (U_FAILURE(status) || opened == nullptr) {
        if (opened != nullptr) ucol_close(opened);
        VLIB_ERR(ERR_OPEN_FAILED);
        return nullptr;
    }
    collator = opened;
    return collator;
}
