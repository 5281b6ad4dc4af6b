#include "schedule/schedule_internal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>

#include "kvfile/kvfile_internal.hpp"
#include "svcconf/svcconf_internal.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/schedule.h"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

namespace vexa::schedule {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void log_no_hup(int line) { VLIBSyslog(LOG_ERR, "%s (%d) Failed to hup crond", "VEXACrontabUpdate", line); }

}  // namespace

bool usable_command(const char* command) {
    if (!command || vexa::svcconf::has_control_byte(command)) return false;
    return std::string_view(command).find_first_not_of(' ') != std::string_view::npos;
}

int append_line(const char* line) {
    const std::string file = vexa::platform::path(SZF_CRONTAB);
    vexa::UniqueFile in{std::fopen(file.c_str(), "re")};
    if (!in) return ERR_OPEN_FAILED;
    vexa::kvfile::Rewrite rewrite(in.get(), file);
    if (const int code = rewrite.begin()) return code;
    vexa::kvfile::LineReader reader(in.get());
    while (reader.next()) {
        if (!rewrite.put(reader.line())) return ERR_WRITE_FAILED;
    }
    if (!rewrite.put_line(line)) return ERR_WRITE_FAILED;
    return rewrite.commit(ERR_READ_FAILED);
}

pid_t parse_pid(std::string_view text) {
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

void hup_crond() {
    vexa::UniqueFd fd{open(vexa::platform::path(SZF_CROND_PID).c_str(), O_RDONLY | O_CLOEXEC)};
    if (!fd) {
        if (errno != ENOENT) log_no_hup(__LINE__);
        return;
    }
    char text[64];
    ssize_t length = 0;
    do {
        length = read(fd.get(), text, sizeof text);
    } while (length < 0 && errno == EINTR);
    // A file that fills the buffer holds more than a process id. Pid 0 or a
    // negative one would signal a whole process group, pid 1 is init.
    const bool whole = length > 0 && static_cast<size_t>(length) < sizeof text;
    const pid_t pid = whole ? parse_pid({text, static_cast<size_t>(length)}) : 0;
    if (pid <= 1) {
        log_no_hup(__LINE__);
        return;
    }
    if (kill(pid, SIGHUP) != 0 && errno != ESRCH) log_no_hup(__LINE__);
}

}  // namespace vexa::schedule
