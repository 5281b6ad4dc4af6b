/* Child processes started without a shell. */
#ifndef VEXA_PROC_H
#define VEXA_PROC_H

#include "vexa/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the program at path (used as it is, not searched; also its argument 0)
 * with up to four arguments, the list ending at the first null, in a detached
 * child: its own session, "/" as working directory, an empty environment,
 * standard input, output and error on "/dev/null", none of the caller's lock
 * files. Waits for it and returns its exit status (255 when the program could
 * not be executed), 0 when the child was reaped before the wait, or -1 with
 * ERR_EXEC_FAILED when it could not be started or was killed by a signal. */
VEXA_API int VLIBProcExec(const char *path, ...);

#ifdef __cplusplus
}
#endif

#endif
