// What the scheduled-task functions share: the test for a usable command, the
// append through a rewrite of the crontab, and the signal to the cron daemon.
#ifndef VEXA_SCHEDULE_INTERNAL_HPP
#define VEXA_SCHEDULE_INTERNAL_HPP

#include <sys/types.h>

#include <string_view>

namespace vexa::schedule {

// Text that may name a job or be part of its crontab line: not empty, not
// blanks only (it would match nearly every line), no byte below 0x20 (a line
// break would forge a line of its own).
[[nodiscard]] bool usable_command(const char* command);

// Appends line at the end of the crontab through a temporary file, so that a
// failed write never leaves a cut line behind (a later append would complete
// it into a job). 0, or the error code to record.
[[nodiscard]] int append_line(const char* line);

// Sends SIGHUP to the cron daemon so that it rereads the crontab. Without a
// pid file no daemon runs; a daemon already gone needs no signal. Anything
// else that stops the signal is logged only: the daemon still finds the
// change at its next own check.
void hup_crond();

}  // namespace vexa::schedule

#endif
