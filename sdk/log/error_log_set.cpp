/*
 * Appends one line of text to a log file. It opens in append mode with close-on-exec, writes the
 * text and a line feed, and flushes and syncs to disk before closing. VLIBErrorLogSet checks its
 * arguments and runs the append under vexa::guarded; it returns 0, or -1 with the error recorded.
 */
#include <unistd.h>

#include "vexa/support/raii.hpp"
#include "vexa/log.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

namespace {

int append_line(const char* path, const char* text) {
    vexa::UniqueFile log{std::fopen(vexa::platform::path(path).c_str(), "a+e")};
    if (!log) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    // Written literally: a "%" in the text is no conversion.
    if (std::fputs(text, log.get()) < 0 || std::fputc('\n', log.get()) == EOF || std::fflush(log.get()) != 0 ||
        fsync(fileno(log.get())) != 0) {
        VLIB_ERR(ERR_WRITE_FAILED);
        return -1;
    }
    // release hands the stream to fclose so its failure can be reported; the UniqueFile no longer
    // closes it.
    if (std::fclose(log.release()) != 0) {
        VLIB_ERR(ERR_WRITE_FAILED);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VLIBErrorLogSet(const char* path, const char* text) {
    if (!path || !text) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return append_line(path, text); });
}
