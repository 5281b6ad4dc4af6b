// Copies an image onto a flash device and reads it back, streaming through
// fixed buffers and moving the progress line as the bytes go by.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "flash.hpp"
#include "vexa/support/raii.hpp"
#include "status.hpp"
#include "vexa/platform/mtd_device.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/syslog.h"

namespace {

constexpr const char* kProgram = "updater";

// Counts processed bytes into the run's patchBytesDone and rewrites the
// progress line only when its value changes: one line per percent step
// instead of one per buffer, and the web page reads the same.
class ProgressLine {
public:
    // Holds a reference, so the context must outlive the progress object.
    explicit ProgressLine(UPDTCONTEXT& ctx) : ctx_(ctx) {}
    void advance(std::uint64_t bytes) {
        ctx_.patchBytesDone += bytes;
        const int value = UPDTPatchProgressValue(ctx_);
        if (value == last_) return;
        UPDTSetProgress('P', value);
        last_ = value;
    }

private:
    UPDTCONTEXT& ctx_;
    // Starts at INT_MIN so the first advance always prints. Example: with 1,000,000 total bytes
    // the value stays 60 until done reaches 25,000, which prints 61.
    int last_ = INT_MIN;
};

// Read-only and close-on-exec, so programs the run starts do not inherit the descriptor.
vexa::UniqueFd open_image(const char* system_path) {
    return vexa::UniqueFd(::open(vexa::platform::path(system_path).c_str(), O_RDONLY | O_CLOEXEC));
}

void log_errno(int line, const char* function, const char* what, const char* path, int error) {
    VLIBSyslog(LOG_ERR, "%s:%d(%s) %s [%s] error: (%d) %s.", kProgram, line, function, what, path, error,
               std::strerror(error));
}

void log_malloc(int line, const char* function, std::uint32_t size, int error) {
    VLIBSyslog(LOG_ERR, "%s:%d(%s) malloc [%d] fail: (%d) %s.", kProgram, line, function, static_cast<int>(size),
               error, std::strerror(error));
}

void log_short(int line, const char* function, const char* path, std::uint64_t done, std::uint64_t length) {
    // errno is captured before syslog and strerror run, so the logged error is the one the last
    // read left.
    const int error = errno;
    VLIBSyslog(LOG_ERR, "%s:%d(%s) read file [%s] only %llu bytes, %llu bytes needed: (%d) %s.", kProgram, line,
               function, path, static_cast<unsigned long long>(done), static_cast<unsigned long long>(length), error,
               std::strerror(error));
}

// Retries a read a signal interrupted; a short read is returned as it is, since callers loop until
// a read returns 0.
ssize_t read_file(int fd, unsigned char* buffer, std::size_t size) {
    ssize_t got;
    do {
        got = ::read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Reads exactly size bytes from the device unless it ends or fails first.
ssize_t read_device(vexa::platform::MtdDevice& device, unsigned char* buffer, std::size_t size) {
    // Unlike read_file, keeps reading until size bytes arrive, because the comparison needs a
    // chunk as long as the file's.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = device.read(buffer + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        // 0 means the device has nothing more; the short count goes back and the caller fails on
        // the length mismatch.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// A null result means malloc failed; callers log that with errno.
vexa::HeapPtr<unsigned char> allocate(std::uint32_t size) {
    return vexa::HeapPtr<unsigned char>(static_cast<unsigned char*>(std::malloc(size)));
}

}  // namespace

// 60 before anything counts and 100 when done equals total; with no marked bytes (total 0) it
// stays 60 rather than divide by zero. Example: 3 MB done of 8 MB gives 60 + 120 / 8 = 75.
int UPDTPatchProgressValue(const UPDTCONTEXT& ctx) {
    if (ctx.patchBytesTotal == 0) return 60;
    return static_cast<int>(60 + ctx.patchBytesDone * 40 / ctx.patchBytesTotal);
}

// Streams the image through one buffer until the file ends; an open, allocation, read or short
// write failure returns -1, while a total other than length is only logged and still returns 0.
int UPDTCopyFile(UPDTCONTEXT& ctx, const char* source, const char* device, std::uint64_t length, std::uint32_t buffer_size) {
    static const char kFn[] = "UPDTCopyFile";
    if (!source || !device || length == 0 || buffer_size == 0) return -1;
    vexa::UniqueFd in = open_image(source);
    if (!in) {
        log_errno(__LINE__, kFn, "open", source, errno);
        return -1;
    }
    vexa::platform::MtdDevice out;
    if (out.open(device, O_WRONLY) != 0) {
        log_errno(__LINE__, kFn, "open", device, errno);
        return -1;
    }
    const auto buffer = allocate(buffer_size);
    if (!buffer) {
        log_malloc(__LINE__, kFn, buffer_size, errno);
        return -1;
    }
    ProgressLine progress(ctx);
    std::uint64_t copied = 0;
    for (;;) {
        // Cleared so an error logged after this read belongs to this call.
        errno = 0;
        const ssize_t got = read_file(in.get(), buffer.get(), buffer_size);
        if (got == 0) break;
        if (got < 0) {
            log_errno(__LINE__, kFn, "read file", source, errno);
            return -1;
        }
        const ssize_t written = out.write(buffer.get(), static_cast<std::size_t>(got));
        if (written != got) {
            // A short write that reports no error leaves errno meaningless, so EIO is logged
            // instead.
            log_errno(__LINE__, kFn, "write file", device, written < 0 ? errno : EIO);
            return -1;
        }
        copied += static_cast<std::uint64_t>(got);
        progress.advance(static_cast<std::uint64_t>(got));
    }
    if (copied != length) log_short(__LINE__, kFn, source, copied, length);
    return 0;
}

namespace {

// Compares file and device chunk by chunk; a mismatch reports the offset where the failing chunk
// starts, not the exact byte.
int verify_file(const char* file, const char* device, std::uint64_t length, std::uint32_t buffer_size,
                ProgressLine* progress) {
    static const char kFn[] = "UPDTVerifyFile";
    if (!file || !device || length == 0 || buffer_size == 0) return -1;
    vexa::UniqueFd in = open_image(file);
    if (!in) {
        log_errno(__LINE__, kFn, "open", file, errno);
        return -1;
    }
    vexa::platform::MtdDevice flash;
    if (flash.open(device, O_RDONLY) != 0) {
        log_errno(__LINE__, kFn, "open", device, errno);
        return -1;
    }
    const auto expected = allocate(buffer_size);
    const auto actual = allocate(buffer_size);
    if (!expected || !actual) {
        log_malloc(__LINE__, kFn, buffer_size, errno);
        return -1;
    }
    std::uint64_t compared = 0;
    for (;;) {
        errno = 0;
        const ssize_t got = read_file(in.get(), expected.get(), buffer_size);
        if (got == 0) break;
        if (got < 0) {
            log_errno(__LINE__, kFn, "read file", file, errno);
            return -1;
        }
        errno = 0;
        // The device must yield exactly as many bytes as the file chunk just read; when it ends
        // early without setting errno, EIO is logged.
        if (read_device(flash, actual.get(), static_cast<std::size_t>(got)) != got) {
            log_errno(__LINE__, kFn, "read file", device, errno ? errno : EIO);
            return -1;
        }
        if (std::memcmp(expected.get(), actual.get(), static_cast<std::size_t>(got)) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d(%s) compare file [%s] vs [%s] error at offset 0x%llX", kProgram, __LINE__, kFn,
                       file, device, static_cast<unsigned long long>(compared));
            return -1;
        }
        compared += static_cast<std::uint64_t>(got);
        if (progress) progress->advance(static_cast<std::uint64_t>(got));
    }
    if (compared != length) log_short(__LINE__, kFn, file, compared, length);
    return 0;
}

}  // namespace

// Counts verified bytes into the run's progress, like the copy.
int UPDTVerifyFile(UPDTCONTEXT& ctx, const char* file, const char* device, std::uint64_t length, std::uint32_t buffer_size) {
    ProgressLine progress(ctx);
    return verify_file(file, device, length, buffer_size, &progress);
}

// Moves no progress line; restore_attempt uses it for backups.
int UPDTVerifyFile(const char* file, const char* device, std::uint64_t length, std::uint32_t buffer_size) {
    return verify_file(file, device, length, buffer_size, nullptr);
}
