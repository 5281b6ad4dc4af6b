/*
 * Writes count bytes to fd in full, calling write again after a partial write or an EINTR
 * interruption. It returns count, or -1 after logging for a negative count, null bytes with a
 * nonzero count, or a failed or zero-byte write.
 */
#include <unistd.h>

#include <cerrno>

#include "vexa/log.h"
#include "vexa_private.h"

extern "C" int VEXALogWriteByte(int fd, const void* bytes, int count) {
    if ((!bytes && count != 0) || count < 0) {
        VLIBSyslog(LOG_ERR, "VEXALogWriteByte(): write() error!, input count is [%d]", count);
        return -1;
    }
    const auto* next = static_cast<const char*>(bytes);
    int left = count;
    while (left > 0) {
        const ssize_t written = write(fd, next, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            VLIBSyslog(LOG_ERR, "VEXALogWriteByte(): write() error!, input count is [%d]", count);
            return -1;
        }
        next += written;
        left -= static_cast<int>(written);
    }
    return count;
}
