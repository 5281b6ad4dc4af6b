#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "schedule/schedule_internal.hpp"
#include "vexa/kvfile.h"
#include "vexa/schedule.h"
#include "vexa/str.h"
#include "vexa/strlist.h"
#include "vexa/support/shown.hpp"
#include "vexa_private.h"

namespace {

constexpr const char* kFunction = "VEXAScheduleGet";
// The longest hour or weekday field a schedule line may have.
constexpr size_t kMaxField = 19;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The value of a field of decimal digits alone, or -1.
int decimal(std::string_view text) {
    if (text.empty() || text.size() > 9) return -1;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A crontab line taken apart in field order; the walk stops at the first
// field that does not have the schedule form, leaving the later ones empty.
struct Fields {
    std::string_view hours, weekdays, command;
    int minute = -1;
    bool root = false;
};

class Walker {
public:
    explicit Walker(std::string_view line) : rest_(line) {}
    std::string_view word() {
        skip();
        size_t end = 0;
        while (end < rest_.size() && !is_space(rest_[end])) ++end;
        const std::string_view found = rest_.substr(0, end);
        rest_.remove_prefix(end);
        return found;
    }
    std::string_view rest() {
        skip();
        while (!rest_.empty() && is_space(rest_.back())) rest_.remove_suffix(1);
        return rest_;
    }

private:
    void skip() {
        while (!rest_.empty() && is_space(rest_.front())) rest_.remove_prefix(1);
    }
    std::string_view rest_;
};

Fields split(std::string_view line) {
    Walker walker(line);
    Fields fields;
    fields.minute = decimal(walker.word());
    if (fields.minute < 0) return fields;
    fields.hours = walker.word();
    if (walker.word() != "*" || walker.word() != "*") return fields;
    fields.weekdays = walker.word();
    fields.root = walker.word() == "root";
    if (fields.root) fields.command = walker.rest();
    return fields;
}

struct ListOwner {
    PVLIBSzList list;
    ~ListOwner() { VLIBSzListFree(list); }
};

// The weekday mask of a field such as "1,3,5" or "*", or -1. Day 7 (another
// Sunday to cron) and anything else that names no day 0 to 6 is passed over.
int weekday_mask(std::string_view text) {
    if (text == "*") return SCHEDULE_WEEKDAYS_ALL;
    ListOwner parts{PslVLIBSzListAlloc(SZLIST_MIN_SIZE)};
    if (!parts.list || VLIBStrTok(std::string(text).c_str(), ",", &parts.list) < 0) return -1;
    int mask = 0;
    for (uint32_t i = 0; i < parts.list->nItem; ++i) {
        const char* part = SzVLIBSzListGet(parts.list, static_cast<int>(i));
        const int day = decimal(part);
        if (day >= 0 && day <= 6) {
            mask |= 1 << day;
        } else if (day < 0) {
            VLIBSyslog(LOG_ERR, "%s(%d): wday field format error. : %s", kFunction, __LINE__,
                       vexa::shown(part).c_str());
        } else if (day != 7) {
            VLIBSyslog(LOG_ERR, "%s(%d): wday field exceeded. : %d", kFunction, __LINE__, day);
        }
    }
    return mask;
}

// Reads "H" or "FIRST-LAST/INTERVAL" into the record; false when the text
// has neither form.
bool read_hours(std::string_view text, VEXASCHEDULE& s) {
    const size_t dash = text.find('-');
    const size_t slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos) {
        s.hour = s.lastHour = text.size() <= 2 ? decimal(text) : -1;
        s.interval = 0;
        return s.hour >= 0;
    }
    if (slash < dash) return false;
    s.hour = decimal(text.substr(0, dash));
    s.lastHour = decimal(text.substr(dash + 1, slash - dash - 1));
    s.interval = decimal(text.substr(slash + 1));
    return s.hour >= 0 && s.lastHour >= 0 && s.interval >= 0;
}

bool hours_in_range(const VEXASCHEDULE& s) {
    return s.hour <= 23 && s.lastHour <= 23 && s.lastHour >= s.hour && s.interval <= 23;
}

int fail_format() {
    VLIB_ERR(ERR_BAD_FORMAT);
    return -1;
}

// Fills s from a schedule line; -1 when the line does not have that form.
int parse(std::string_view line, VEXASCHEDULE& s) {
    const Fields fields = split(line);
    if (fields.hours.empty() || fields.weekdays.empty()) {
        VLIBSyslog(LOG_ERR, "%s(%d): wday or hours field from /etc/crontab is empty ", kFunction, __LINE__);
        return fail_format();
    }
    if (!fields.root || fields.command.empty()) {
        VLIBSyslog(LOG_ERR, "%s(%d): user or command field from /etc/crontab is wrong. : %s", kFunction, __LINE__,
                   vexa::shown(line).c_str());
        return fail_format();
    }
    if (fields.weekdays.size() > kMaxField) {
        VLIBSyslog(LOG_ERR, "%s(%d): wday field format error. : %s", kFunction, __LINE__,
                   vexa::shown(fields.weekdays).c_str());
        return fail_format();
    }
    s.weekdays = weekday_mask(fields.weekdays);
    if (s.weekdays < 0) return -1;
    if (fields.hours.size() > kMaxField || !read_hours(fields.hours, s)) {
        VLIBSyslog(LOG_ERR, "%s(%d): hour field format error. : %s", kFunction, __LINE__,
                   vexa::shown(fields.hours).c_str());
        return fail_format();
    }
    if (!hours_in_range(s)) {
        VLIBSyslog(LOG_ERR, "%s(%d): hour field exceeded. : ", kFunction, __LINE__);
        return fail_format();
    }
    s.minute = fields.minute;
    s.runsPerDay = s.interval == 0 ? 1 : (s.lastHour - s.hour) / s.interval + 1;
    std::memcpy(s.szCommand, fields.command.data(), fields.command.size());
    s.szCommand[fields.command.size()] = '\0';
    return 1;
}

int schedule_get(const char* command, VEXASCHEDULE& out) {
    char line[1024] = {};
    const int found = VLIBFileGetLine(SZF_CRONTAB, command, line, sizeof line, 0);
    if (found < 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to get schedule line from /etc/crontab", kFunction, __LINE__);
        return -1;
    }
    if (found == 0) {
        VLIB_ERR(ERR_NOT_FOUND);
        return 0;
    }
    // Filled apart, so that a line refused halfway leaves the caller's record as it was.
    VEXASCHEDULE s = out;
    if (parse(line, s) != 1) return -1;
    out = s;
    return 1;
}

}  // namespace

extern "C" int VEXAScheduleGet(const char* szCommand, PVEXASCHEDULE pSchedule) {
    if (!pSchedule || !vexa::schedule::usable_command(szCommand)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return schedule_get(szCommand, *pSchedule); });
}
