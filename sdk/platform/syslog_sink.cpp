#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vexa/platform/platform.hpp"

namespace vexa::platform {

namespace {

void append_line(const char* sink, int priority, const char* format, va_list args, int saved_errno) {
    va_list measure;
    va_copy(measure, args);
    errno = saved_errno;
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) return;
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    errno = saved_errno;
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    if (text.empty() || text.back() != '\n') text += '\n';
    text = std::to_string(priority) + " " + text;
    const int fd = open(sink, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t written = write(fd, text.data(), text.size());
    close(fd);
}

}  // namespace

void write_syslog(int priority, const char* format, va_list args) {
    const int saved_errno = errno;
    const char* sink = std::getenv("VEXA_SYSLOG");
    if (sink && *sink) {
        append_line(sink, priority, format, args, saved_errno);
    } else {
        errno = saved_errno;  // keeps %m meaning the caller's errno
        vsyslog(priority, format, args);
    }
    errno = saved_errno;
}

}  // namespace vexa::platform
