/* The one sink of every log line of the library and the updater. */
#ifndef VEXA_SYSLOG_H
#define VEXA_SYSLOG_H

#include "vexa/export.h"

#include <syslog.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sends one message to the system log with the given priority; when the
 * environment names a file in VEXA_SYSLOG the line is appended there instead
 * as "<priority> <message>\n". */
VEXA_API void VLIBSyslog(int priority, const char *format, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif

#endif
