#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vexa/platform/platform.hpp"
#include "vexa/support/shown.hpp"

namespace vexa::platform {

namespace {

// The message as one line: a caller's own closing line feed is dropped, and
// every other control byte (names read from flash or a patch can hold any)
// is written as a visible escape, so no message splits or forges a line.
std::string one_line(const char* format, va_list args, int saved_errno) {
    va_list measure;
    va_copy(measure, args);
    errno = saved_errno;  // keeps %m meaning the caller's errno
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    errno = saved_errno;
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return shown(text);
}

void append_line(const char* sink, int priority, const std::string& message) {
    const std::string text = std::to_string(priority) + " " + message + "\n";
    const int fd = open(sink, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t written = write(fd, text.data(), text.size());
    close(fd);
}

}  // namespace

void write_syslog(int priority, const char* format, va_list args) {
    const int saved_errno = errno;
    const std::string message = one_line(format, args, saved_errno);
    const char* sink = std::getenv("VEXA_SYSLOG");
    if (sink && *sink) {
        append_line(sink, priority, message);
    } else {
        syslog(priority, "%s", message.c_str());
    }
    errno = saved_errno;
}

}  // namespace vexa::platform
