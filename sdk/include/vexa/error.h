/* Error state of the system library: one per process, set by every failing call. */
#ifndef VEXA_ERROR_H
#define VEXA_ERROR_H

#include "vexa/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes, each a multiple of 0x100 with a zero low byte; VLIBErrSet and VLIBErrSetCode record
   one and VLIBErrGet reads it back from the one per-process error state. */
#define ERR_BUFFER_TOO_SMALL   0x0100
#define ERR_OUT_OF_MEMORY      0x0200
#define ERR_ACCESS_DENIED      0x0300
#define ERR_LOCK_FAILED        0x0400
#define ERR_UNLOCK_FAILED      0x0500
#define ERR_NO_SUCH_DEVICE     0x0600
#define ERR_FILE_NOT_FOUND     0x0700
#define ERR_OPEN_FAILED        0x0900
#define ERR_READ_FAILED        0x0A00
#define ERR_WRITE_FAILED       0x0B00
#define ERR_LOCK_DIR_FAILED    0x0C00
/* Used for input refused before any file is touched, such as key-value texts holding a carriage
   return or line feed, or hash keys holding "=". */
#define ERR_BAD_PARAMETERS     0x0D00
#define ERR_BAD_SHARE_NAME     0x1200
#define ERR_SHARE_EXISTS       0x1300
#define ERR_SHARE_NOT_FOUND    0x1400
#define ERR_BAD_GROUP_RECORD   0x1600
#define ERR_GROUP_EXISTS       0x1700
#define ERR_GROUP_NOT_FOUND    0x1800
#define ERR_NO_FREE_GID        0x1900
#define ERR_BAD_USER_RECORD    0x1A00
#define ERR_USER_EXISTS        0x1C00
#define ERR_USER_NOT_FOUND     0x1D00
#define ERR_NO_FREE_UID        0x1F00
/* The general miss: the key-value readers return 0 with this code, while share, group and user
   misses have their own codes below. */
#define ERR_NOT_FOUND          0x2000
#define ERR_BAD_SECTION_TYPE   0x2200
#define ERR_STAT_FAILED        0x2700
#define ERR_RENAME_FAILED      0x2800
#define ERR_NO_SPACE           0x2900
#define ERR_EXEC_FAILED        0x2A00
#define ERR_REMOVE_FAILED      0x3900
#define ERR_BAD_FORMAT         0x4000
#define ERR_IO_ERROR           0x6C00
#define ERR_OPERATION_FAILED   0x8000
#define ERR_READ_ONLY_FS       0x8400
#define ERR_ENUM_FAILED        0x9800
#define ERR_BAD_PATH           0x9900
#define ERR_INTERRUPTED        0xAA00
#define ERR_DB_INVALID         0xB100
#define ERR_DB_GET_FAILED      0xB200
#define ERR_DB_PUT_FAILED      0xB300
#define ERR_DB_DELETE_FAILED   0xB400
#define ERR_DB_NO_MORE_RECORDS 0xB500
#define ERR_BAD_SHARE_TYPE     0xB600
/* VEXAGroupDBDelete fails with this for local groups below GROUP_GID_FIRST. */
#define ERR_SYSTEM_GROUP       0xB700
#define ERR_SYSTEM_USER        0xB800
#define ERR_BAD_MD_PATH        0xBE00

/* Records the code with the source file and line given, which VLIBErrFileGet and VLIBErrLineGet
   then return; VLIBErrSetCode takes the code alone. */
VEXA_API void VLIBErrSet(int code, const char *file, int line);
VEXA_API void VLIBErrSetCode(int code);
VEXA_API int VLIBErrGet(void);
VEXA_API const char *VLIBErrFileGet(void);
VEXA_API int VLIBErrLineGet(void);
VEXA_API void VLIBErrBacktraceCapture(void);
VEXA_API void VLIBErrBacktraceFree(void);
VEXA_API void VLIBErrBacktracePrint(void);
VEXA_API void VLIBErrBacktraceDump(void);

/* 1 when the board supports RAID volumes ("supportraid" of the factory settings), probed once. */
VEXA_API int VLIBIsRaidSupported(void);

#ifdef __cplusplus
}
#endif

#endif
