#include <unistd.h>

#include "raii.hpp"
#include "vexa/log.h"
#include "vexa/platform.hpp"
#include "vexa_private.h"

extern "C" int VLIBErrorLogSet(const char* path, const char* text) {
    if (!path || !text) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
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
    if (std::fclose(log.release()) != 0) {
        VLIB_ERR(ERR_WRITE_FAILED);
        return -1;
    }
    return 0;
}
