/*
 * Helpers for service settings files: a test for control bytes, exclusive creation through a
 * platform Rewrite, and reading a daemon's pid file. create_exclusive drives the rewrite in a
 * fixed order (give, begin, put, finish, publish_new) and maps the step that fails to a Created
 * value. read_pid_file opens the path with the root applied, reads once into a 64-byte buffer and
 * hands the text to parse_pid.
 */
#include "svcconf/svcconf_internal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>

#include "vexa/platform/platform.hpp"
#include "vexa/platform/rewrite.hpp"
#include "vexa/support/raii.hpp"

namespace vexa::svcconf {

bool has_control_byte(const char* text) {
    if (!text) return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        // Only bytes below 0x20 count: DEL (0x7F) and bytes from 0x80 up pass, because the pointer
        // reads unsigned bytes.
        if (*p < 0x20) return true;
    }
    return false;
}

Created create_exclusive(const std::string& file, std::string_view content, const NewFile& how) {
    platform::Rewrite rewrite(file);
    rewrite.give(how.mode, how.set_owner ? std::optional(platform::Rewrite::Owner{how.uid, how.gid}) : std::nullopt);
    if (rewrite.begin() != 0) return Created::failed_open;
    if (!rewrite.put(content) || rewrite.finish(0) != 0) return Created::failed_write;
    if (rewrite.publish_new() == 0) return Created::done;
    // An errno of EEXIST after a failed publish_new is taken to mean that the name is already
    // taken. Every other failure maps to failed_open.
    return errno == EEXIST ? Created::exists : Created::failed_open;
}

pid_t parse_pid(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    // Ten digits keep the value below 10^10 before the INT_MAX test. "2147483648" has ten digits
    // and passes this test, but it yields 0 below.
    if (text.empty() || text.size() > 10) return 0;
    long value = 0;
    for (const char c : text) {
        // A sign, an inner space or any other character makes the text no pid. "0" itself also
        // gives 0, the same as a refusal.
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value > INT_MAX ? 0 : static_cast<pid_t>(value);
}

PidFile read_pid_file(const char* system_path) {
    PidFile result;
    UniqueFd fd{open(vexa::platform::path(system_path).c_str(), O_RDONLY | O_CLOEXEC)};
    if (!fd) {
        result.error = errno;
        // ENOENT leaves state at missing, but error still holds ENOENT.
        if (result.error != ENOENT) result.state = PidFile::State::open_failed;
        return result;
    }
    char text[64];
    ssize_t length = 0;
    do {
        length = read(fd.get(), text, sizeof text);
    } while (length < 0 && errno == EINTR);
    // An empty file is as unreadable as one that failed: it names nobody yet.
    if (length <= 0) {
        result.error = length < 0 ? errno : 0;
        result.state = PidFile::State::read_failed;
        return result;
    }
    result.state = PidFile::State::read;
    // A file that fills the buffer holds more than a process id.
    if (static_cast<size_t>(length) < sizeof text) result.pid = parse_pid({text, static_cast<size_t>(length)});
    return result;
}

}  // namespace vexa::svcconf
