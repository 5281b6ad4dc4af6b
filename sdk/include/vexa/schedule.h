/* Scheduled tasks: periodic jobs of the appliance run from the system crontab
 * "/etc/crontab", one line per job, found again by the job's command (a plain
 * substring of the line). A schedule line has the form
 *
 *     MINUTE<TAB>HOURS<TAB>*<TAB>*<TAB>WEEKDAYS<TAB>root<TAB>COMMAND
 *
 * HOURS being one hour "H" or "FIRST-LAST/INTERVAL", WEEKDAYS "*" for every
 * day or the day numbers 0 (Sunday) to 6 in ascending order joined by ",".
 *
 * Every change rewrites the crontab through a temporary file beside it
 * (owner, group and mode kept) and then sends SIGHUP to the cron daemon named
 * by "/var/run/crond.pid", so that it rereads its table; a daemon that cannot
 * be signalled is logged only. A command must not be empty and, like every
 * text that reaches a crontab line, must not hold a byte below 0x20: such
 * text is refused with ERR_BAD_PARAMETERS before the crontab is touched. */
#ifndef VEXA_SCHEDULE_H
#define VEXA_SCHEDULE_H

#include "vexa/export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SZF_CRONTAB   "/etc/crontab"
#define SZF_CROND_PID "/var/run/crond.pid"

/* Bit n of a weekday mask is day number n (0 Sunday to 6 Saturday). */
#define SCHEDULE_WEEKDAYS_ALL 127
/* Size of a schedule's command buffer, its terminating zero included. */
#define SCHEDULE_COMMAND_SIZE 1024

typedef struct _tag_VEXASCHEDULE_ {
    int weekdays;   /* mask of days; only bits 0 to 6 count */
    int hour;       /* first hour, 0 to 23 */
    int interval;   /* hours between runs, 0 to 23; 0: one run a day */
    int lastHour;   /* last hour, 0 to 23, not below the first */
    int minute;     /* 0 to 59 */
    int runsPerDay; /* filled by VEXAScheduleGet: (last - first) / interval + 1, or 1 */
    char szCommand[SCHEDULE_COMMAND_SIZE];
} VEXASCHEDULE, *PVEXASCHEDULE;

/* Reads the schedule of the first crontab line holding szCommand into
 * *pSchedule; its command is the whole command text of that line. 1 when
 * found, 0 with ERR_NOT_FOUND when no line holds the command, -1 (the record
 * untouched) when the line is not a schedule line (ERR_BAD_FORMAT) or the
 * crontab cannot be read. */
VEXA_API int VEXAScheduleGet(const char *szCommand, PVEXASCHEDULE pSchedule);

/* Writes the schedule: the crontab line holding its command is replaced, or
 * the line is appended at the end. A record outside the ranges above, or
 * whose command does not fit one line of 1023 bytes, is refused. 0 or -1. */
VEXA_API int VEXAScheduleSet(const VEXASCHEDULE *pSchedule);

/* Deletes the first crontab line holding szCommand. A missing line or a
 * missing crontab is no failure (and nothing is created). 0 or -1. */
VEXA_API int VEXAScheduleRemove(const char *szCommand);

/* The writer of the two above: replaces the first line holding szCommand by
 * szLine (appended when no line holds it), or deletes that line when szLine
 * is null, then signals the cron daemon when the crontab changed. 0 or -1. */
VEXA_API int VEXACrontabUpdate(const char *szCommand, const char *szLine);

#ifdef __cplusplus
}
#endif

#endif
