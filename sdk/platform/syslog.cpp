/*
 * Logs a printf-style message to syslog, or, when VEXA_SYSLOG names a file, appends it there as
 * the priority, a space and the text, ending in a line feed.
 */
#include "vexa/syslog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" void VLIBSyslog(int priority, const char* format, ...) {
    const int saved_errno = errno;
    va_list args;
    va_start(args, format);
    const char* sink = std::getenv("VEXA_SYSLOG");
    if (!sink || !*sink) {
        errno = saved_errno;  // keeps %m meaning the caller's errno
        vsyslog(priority, format, args);
        va_end(args);
        return;
    }
    // A va_list can be walked once, so a copy measures the length and args then formats the text
    // into a buffer of that size plus the terminator.
    va_list measure;
    va_copy(measure, args);
    errno = saved_errno;
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length >= 0) {
        std::string text(static_cast<size_t>(length) + 1, '\0');
        errno = saved_errno;
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(length));
        if (text.empty() || text.back() != '\n') text += '\n';
        text = std::to_string(priority) + " " + text;
        const int fd = open(sink, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            [[maybe_unused]] ssize_t written = write(fd, text.data(), text.size());
            close(fd);
        }
    }
    va_end(args);
    errno = saved_errno;
}
