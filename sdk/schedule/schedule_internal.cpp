/*
 * Shared crontab helpers for the scheduling functions: a check on command text, an append that
 * copies the crontab line by line through a Rewrite and adds the new line before committing, and a
 * SIGHUP to the cron daemon named by its pid file.
 */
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
#include "vexa/platform/rewrite.hpp"
#include "vexa/schedule.h"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

namespace vexa::schedule {

namespace {

void log_no_hup(int line) { VLIBSyslog(LOG_ERR, "%s (%d) Failed to hup crond", "VEXACrontabUpdate", line); }

}  // namespace

bool usable_command(const char* command) {
    if (!command || vexa::svcconf::has_control_byte(command)) return false;
    // A command of blanks only, such as "   ", finds no non-blank character and is refused.
    return std::string_view(command).find_first_not_of(' ') != std::string_view::npos;
}

int append_line(const char* line) {
    const std::string file = vexa::platform::path(SZF_CRONTAB);
    vexa::UniqueFile in{std::fopen(file.c_str(), "re")};
    if (!in) return ERR_OPEN_FAILED;
    vexa::platform::Rewrite rewrite(in.get(), file);
    // A nonzero code from begin or commit is returned as is for the caller to record.
    if (const int code = rewrite.begin()) return code;
    vexa::kvfile::LineReader reader(in.get());
    while (reader.next()) {
        if (!rewrite.put(reader.line())) return ERR_WRITE_FAILED;
    }
    if (!rewrite.put_line(line)) return ERR_WRITE_FAILED;
    return rewrite.commit(ERR_READ_FAILED);
}

void hup_crond() {
    const vexa::svcconf::PidFile file = vexa::svcconf::read_pid_file(SZF_CROND_PID);
    // No pid file means no running daemon, so nothing is logged.
    if (file.state == vexa::svcconf::PidFile::State::missing) return;
    // Pid 0 or a negative one would signal a whole process group, pid 1 is init.
    if (file.pid <= 1) {
        log_no_hup(__LINE__);
        return;
    }
    // ESRCH means the daemon has already exited, which needs no signal and no log.
    if (kill(file.pid, SIGHUP) != 0 && errno != ESRCH) log_no_hup(__LINE__);
}

}  // namespace vexa::schedule
