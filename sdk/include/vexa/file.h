/* Whole-file helpers. */
#ifndef VEXA_FILE_H
#define VEXA_FILE_H

#include "vexa/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Truncates path to nothing, synced to disk. Returns the result of the close;
 * 0 without doing anything for a null path or a file that cannot be opened. */
VEXA_API int VLIBFileEmpty(const char *path);

#ifdef __cplusplus
}
#endif

#endif
