/*
 * Removes a command's crontab line by passing a null line to VEXACrontabUpdate; 0 also when no
 * line existed.
 */
#include "schedule/schedule_internal.hpp"
#include "vexa/schedule.h"
#include "vexa_private.h"

extern "C" int VEXAScheduleRemove(const char* szCommand) {
    if (!vexa::schedule::usable_command(szCommand)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (VEXACrontabUpdate(szCommand, nullptr) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to remove schedule to /etc/crontab", "VEXAScheduleRemove", __LINE__);
        return -1;
    }
    return 0;
}
