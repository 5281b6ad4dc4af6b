#include <cstring>
#include <string>
#include <string_view>

#include "schedule/schedule_internal.hpp"
#include "vexa/schedule.h"
#include "vexa/support/shown.hpp"
#include "vexa_private.h"

namespace {

constexpr const char* kFunction = "VEXAScheduleSet";
// The longest line the reader takes back: its buffer holds 1024 bytes.
constexpr size_t kMaxLine = 1023;

bool in_range(int value, int low, int high) { return value >= low && value <= high; }

bool valid_times(const VEXASCHEDULE& s) {
    return (s.weekdays & SCHEDULE_WEEKDAYS_ALL) != 0 && in_range(s.hour, 0, 23) && in_range(s.lastHour, s.hour, 23) &&
           in_range(s.interval, 0, 23) && in_range(s.minute, 0, 59);
}

// "*" for exactly every day, else the set days in ascending order; bits above
// the seventh name no day.
std::string weekday_text(int weekdays) {
    if (weekdays == SCHEDULE_WEEKDAYS_ALL) return "*";
    std::string text;
    for (int day = 0; day < 7; ++day) {
        if (!(weekdays & (1 << day))) continue;
        if (!text.empty()) text += ',';
        text += std::to_string(day);
    }
    return text;
}

std::string hour_text(const VEXASCHEDULE& s) {
    std::string text = std::to_string(s.hour);
    if (s.interval != 0 && s.hour != s.lastHour) {
        text += '-' + std::to_string(s.lastHour) + '/' + std::to_string(s.interval);
    }
    return text;
}

// The crontab line, or an empty string when the command cannot stand in one
// (a cut command would run as another job).
// The record's command is known to be terminated.
std::string schedule_line(const VEXASCHEDULE& s) {
    if (!vexa::schedule::usable_command(s.szCommand)) return {};
    std::string line = std::to_string(s.minute) + '\t' + hour_text(s) + "\t*\t*\t" + weekday_text(s.weekdays) +
                       "\troot\t" + s.szCommand;
    return line.size() <= kMaxLine ? line : std::string();
}

int schedule_set(const VEXASCHEDULE& s) {
    const std::string_view command(s.szCommand, strnlen(s.szCommand, sizeof s.szCommand));
    const bool terminated = command.size() < sizeof s.szCommand;
    const std::string line = terminated && valid_times(s) ? schedule_line(s) : std::string();
    if (line.empty()) {
        VLIBSyslog(LOG_ERR, "%s(%d): time or command error %d,%d,%d,%d,%s", kFunction, __LINE__, s.hour, s.minute,
                   s.interval, s.lastHour, vexa::shown(command).c_str());
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (VEXACrontabUpdate(s.szCommand, line.c_str()) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to set the schedule to /etc/crontab", kFunction, __LINE__);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXAScheduleSet(const VEXASCHEDULE* pSchedule) {
    if (!pSchedule) {
        VLIBSyslog(LOG_ERR, "%s(%d): PVEXASCHEDULE is NULL", kFunction, __LINE__);
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return schedule_set(*pSchedule); });
}
