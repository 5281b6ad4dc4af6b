/*
 * Truncates a file to zero length, then flushes and syncs it. Returns fclose's result; a null path
 * or a failed open also gives 0.
 */
#include <unistd.h>

#include "vexa/support/raii.hpp"
#include "vexa/file.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

extern "C" int VLIBFileEmpty(const char* path) {
    if (!path) return 0;
    return vexa::guarded(0, [&] {
        vexa::UniqueFile file{std::fopen(vexa::platform::path(path).c_str(), "we")};
        if (!file) return 0;
        std::fflush(file.get());
        fsync(fileno(file.get()));
        // release() hands the FILE to fclose, so UniqueFile does not close it a second time.
        return std::fclose(file.release());
    });
}
