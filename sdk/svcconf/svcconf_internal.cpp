#include "svcconf/svcconf_internal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "vexa/platform/platform.hpp"
#include "vexa/support/raii.hpp"

namespace vexa::svcconf {

bool has_control_byte(const char* text) {
    if (!text) return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x20) return true;
    }
    return false;
}

Created create_exclusive(const std::string& file, std::string_view content, const NewFile& how) {
    std::vector<char> name(file.begin(), file.end());
    for (const char c : std::string_view(".XXXXXX")) name.push_back(c);
    name.push_back('\0');
    UniqueFd fd{mkostemp(name.data(), O_CLOEXEC)};
    if (!fd) return Created::failed_open;
    const std::string temp(name.data());

    bool ok = true;
    // Owner before mode (a change of owner clears set-id bits), both before a
    // byte is written, so the content is never readable by anyone else.
    if (how.set_owner && fchown(fd.get(), how.uid, how.gid) != 0) ok = false;
    if (ok && fchmod(fd.get(), how.mode) != 0) ok = false;
    for (size_t done = 0; ok && done < content.size();) {
        const ssize_t n = write(fd.get(), content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    if (ok && fsync(fd.get()) != 0) ok = false;
    if (fd.close() != 0) ok = false;
    if (!ok) {
        unlink(temp.c_str());
        return Created::failed_write;
    }
    // link() never replaces: a file that appeared meanwhile wins.
    const int linked = link(temp.c_str(), file.c_str());
    const int link_errno = errno;
    unlink(temp.c_str());
    if (linked == 0) return Created::done;
    return link_errno == EEXIST ? Created::exists : Created::failed_open;
}

pid_t parse_pid(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    if (text.empty() || text.size() > 10) return 0;
    long value = 0;
    for (const char c : text) {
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
