#include <sys/stat.h>

#include <cerrno>

#include "schedule/schedule_internal.hpp"
#include "vexa/kvfile.h"
#include "vexa/platform/platform.hpp"
#include "vexa/schedule.h"
#include "vexa_private.h"

namespace {

constexpr const char* kFunction = "VEXACrontabUpdate";

unsigned last_error() { return static_cast<unsigned>(VLIBErrGet()); }

// A crontab line separates its fields with tabs; any other byte below 0x20
// (a line break above all) would let the line forge another.
bool usable_line(const char* line) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(line); *p; ++p) {
        if (*p < 0x20 && *p != '\t') return false;
    }
    return true;
}

// 1 when the line was deleted, 0 when there was none, -1 on failure.
int remove_line(const char* command) {
    // Deleting from a crontab that does not exist must not create one.
    struct stat info {};
    if (stat(vexa::platform::path(SZF_CRONTAB).c_str(), &info) != 0 && errno == ENOENT) return 0;
    const int removed = VLIBFileSetLine(SZF_CRONTAB, command, nullptr, 0);
    if (removed < 0) {
        VLIBSyslog(LOG_ERR, "%s (%d) Failed to remove line in crontab (0x%x)", kFunction, __LINE__, last_error());
    }
    return removed;
}

// 1 when the line was replaced or appended, -1 on failure.
int put_line(const char* command, const char* line) {
    // The search only tells replacing from appending: a line too long for the
    // buffer holds the command all the same.
    char found[128];
    const int got = VLIBFileGetLine(SZF_CRONTAB, command, found, sizeof found, 0);
    if (got < 0 && VLIBErrGet() != ERR_BUFFER_TOO_SMALL) {
        VLIBSyslog(LOG_ERR, "%s (%d) Failed to get line in crontab (0x%x)", kFunction, __LINE__, last_error());
        return -1;
    }
    if (got != 0) {
        if (VLIBFileSetLine(SZF_CRONTAB, command, line, 0) == 1) return 1;
        VLIBSyslog(LOG_ERR, "%s (%d) Failed to set line in crontab (0x%x)", kFunction, __LINE__, last_error());
        return -1;
    }
    if (const int code = vexa::schedule::append_line(line)) {
        VLIB_ERR(code);
        VLIBSyslog(LOG_ERR, "%s (%d) Failed to add line in crontab (0x%x)", kFunction, __LINE__, last_error());
        return -1;
    }
    return 1;
}

int crontab_update(const char* command, const char* line) {
    const int changed = line ? put_line(command, line) : remove_line(command);
    if (changed < 0) return -1;
    if (changed > 0) vexa::schedule::hup_crond();
    return 0;
}

}  // namespace

extern "C" int VEXACrontabUpdate(const char* szCommand, const char* szLine) {
    if (!vexa::schedule::usable_command(szCommand) || (szLine && !usable_line(szLine))) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return crontab_update(szCommand, szLine); });
}
