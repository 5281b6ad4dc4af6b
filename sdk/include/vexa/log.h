/* Plain text logs and the system's binary event logs.
 *
 * An event log is a ring file: a 16-byte header (magic "VEXA", 4 unused
 * bytes, the offset of the oldest record, the offset where the next record
 * goes; little-endian) and records from offset 16 up to the maximum size in
 * force. A record never crosses the end of the ring: a zero length (the wrap
 * marker) sends readers back to offset 16. Record layout (little-endian):
 * length (2, itself included), level (2), time (4), source length (2), user
 * length (2), event code (4), lengths of texts 1 to 4 (2 each), then source,
 * user and the four texts without terminators. */
#ifndef VEXA_LOG_H
#define VEXA_LOG_H

#include "vexa/export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SZF_VEXA_LOG_CONF "/etc/vexalog.conf"

/* Event log classes, the first argument of VEXALogEventWrite. */
#define LOG_CLASS_SYS     1 /* "syslogfile", "/var/log/vexasys.log" */
#define LOG_CLASS_MAN     2 /* "syslogfile" too; its size check looks at "/var/log/vexaman1.log" */
#define LOG_CLASS_CONN    3 /* "connlogfile", "/var/log/vexaconn.log" */
#define LOG_CLASS_BKP     5 /* "bkplogfile", "/var/log/vexabackup.log" */
#define LOG_CLASS_COPY    6 /* "copylogfile", "/var/log/vexacopy.log" */
#define LOG_CLASS_NETBKP  7 /* "netbkplogfile", "/var/log/vexanetbkp.log" */
#define LOG_CLASS_SUR     8 /* "surlogfile", "/var/log/vexasur.log" */

#define EVENT_LOG_HEADER_SIZE 16
#define EVENT_RECORD_HEADER_SIZE 24

/* Appends text and a line feed to the log at path, flushed and synced. 0, or -1. */
VEXA_API int VLIBErrorLogSet(const char *path, const char *text);

/* Writes one event (level, event code, texts 1 to 4, each may be null) to
 * the class's event log, creating "/etc/vexalog.conf" with its defaults when
 * it is missing and shrinking the log when its configured size went down.
 * 0, or -1. */
VEXA_API int VEXALogEventWrite(int logClass, int level, int event, const char *text1, const char *text2, const char *text3,
                      const char *text4);

/* Writes "/etc/vexalog.conf" with the default paths and sizes. 0, or -1. */
VEXA_API int VLIBLogSetLogConf(void);

/* Shrinks the class's log file to maxSize bytes when it is larger. 0, or the
 * result of VEXALogShrink. */
VEXA_API int VEXALogChangeSize(int maxSize, int logClass);

/* Writes one record into the event log at path under the maximum size in
 * force, dropping the oldest records as needed. A record too long for its
 * length field or for the ring is refused (ERR_BAD_PARAMETERS) before the
 * file is opened. 0, or -1. */
VEXA_API int VEXALogWriteRecord(const char *path, int level, int event, const char *text1, const char *text2,
                       const char *text3, const char *text4);

/* Rewrites the event log at path without its oldest records, at least
 * dropBytes of them, keeping every other record in order. 0, or -1. */
VEXA_API int VEXALogShrink(int dropBytes, const char *path);

/* Writes count bytes at the descriptor's position: count, or -1 (logged). */
VEXA_API int VEXALogWriteByte(int fd, const void *bytes, int count);

#ifdef __cplusplus
}
#endif

#endif
