/*
 * Reads a serial number of the requested kind from its kernel file into the caller's buffer, as
 * text cut at the first line feed.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "vexa/support/raii.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/serial.h"
#include "vexa_private.h"

namespace {

// An unknown kind gives null, which the caller turns into -1.
const char* serial_file(int kind) {
    switch (kind) {
        case SERIAL_KIND_DEVICE: return "/proc/sys/kernel/vexa_serial";
        case SERIAL_KIND_CUSTOM: return "/proc/sys/kernel/vexa_custom_serial";
        default: return nullptr;
    }
}

}  // namespace

extern "C" int VEXASerialNumberGet(char* buf, int size, int kind) {
    if (!buf) {
        VLIBSyslog(LOG_ERR, "%s (%d) szSerial can't be null", VEXA_SOURCE, __LINE__);
        return -1;
    }
    if (size <= 0) {
        VLIBSyslog(LOG_ERR, "%s (%d) cbSize(%d) must be large than 0", VEXA_SOURCE, __LINE__, size);
        return -1;
    }
    const char* file = serial_file(kind);
    if (!file) return -1;
    // Zeroing first and reading at most size-1 bytes always leaves a terminator after the data.
    // With size 1 nothing is read and buf stays empty.
    std::memset(buf, 0, static_cast<size_t>(size));
    return vexa::guarded(-1, [&] {
        vexa::UniqueFd fd{open(vexa::platform::path(file).c_str(), O_RDONLY | O_CLOEXEC)};
        if (!fd) return -1;
        const ssize_t length = read(fd.get(), buf, static_cast<size_t>(size) - 1);
        if (length < 0) return -1;
        buf[std::strcspn(buf, "\n")] = '\0';
        return 0;
    });
}
