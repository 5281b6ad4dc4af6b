/* Indexed record stores: Berkeley DB btree files holding byte-string keys and
 * values, opened and closed within one operation.
 *
 * Keys are ordered bytewise, a shorter key before a longer one it prefixes.
 * Keys whose first byte is '#' are special records (per-store metadata): they
 * sort before digits and letters, a put of one replaces every record of its
 * key even in a store with duplicate keys, and cursor walks with skipping on
 * pass over them.
 *
 * Reads hand back copies in caller-owned heap buffers: the caller passes the
 * address of a buffer pointer (null: no buffer yet) and of its size word. The
 * buffer is grown with VEXACheckAndRealloc when needed, the record's bytes are
 * copied and followed by one zero byte, and the size word receives the
 * record's length (the zero not counted). A value may thus be read as text
 * without running past the buffer. The same pair may serve many reads; the
 * caller frees the buffer once with free().
 *
 * Paths are system paths: absolute ones are mapped under VEXA_ROOT.
 * Every function returns 0 on success and -1 with the error state set unless
 * its comment says otherwise. The layer takes no locks: writers serialise with
 * the named locks of vexa/lock.h. */
#ifndef VEXA_BDB_H
#define VEXA_BDB_H

#include "vexa/export.h"

#include <stdint.h>

#include "vexa/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Cursor modes: how the next VEXABDbCursorGet moves. */
#define BDB_CURSOR_SET   1 /* to the smallest key not less than the caller's key */
#define BDB_CURSOR_FIRST 2
#define BDB_CURSOR_LAST  3
#define BDB_CURSOR_NEXT  4 /* after the cursor; the first record on a fresh handle */
#define BDB_CURSOR_PREV  5

/* The layer's own special records, each a 4-byte native integer. */
#define SZK_BDB_SYNC_TIME    "#VEXA@SYNC@TIME"   /* key of 15 bytes, no zero */
#define CB_BDB_SYNC_TIME     15
#define SZK_BDB_DEPRECATED   "#VEXA@DEPRECATED"  /* key of 17 bytes, zero included */
#define CB_BDB_DEPRECATED    17
#define SZK_BDB_EXPIRE_TIME  "#VEXA@EXPIRE@TIME" /* key of 17 bytes, no zero */
#define CB_BDB_EXPIRE_TIME   17

/* Domain accounts older than this many seconds are fetched again. */
#define BDB_DOMAIN_EXPIRE_SECONDS 300

typedef struct _tag_VEXABDB_ {
    void *db;           /* the Berkeley DB 1.85 handle */
    int32_t cursorMode; /* BDB_CURSOR_*; NEXT after open */
} VEXABDB, *PVEXABDB;

/* Opens (flags O_RDWR) or creates (O_RDWR|O_CREAT) a btree store file with
 * mode 0666; allowDup 1 keeps every record of a key. Null on failure:
 * ERR_FILE_NOT_FOUND, ERR_ACCESS_DENIED, ERR_NO_SPACE, ERR_DB_INVALID (not a
 * store file) or ERR_OPEN_FAILED. */
VEXA_API PVEXABDB VEXABDbOpen(const char *szPath, int flags, int allowDup);
/* Closes and frees the handle; 0 even when the close failed (then logged and
 * recorded in the error state). -1 only for a null handle. */
VEXA_API int VEXABDbClose(PVEXABDB pDb);

/* The record of the key (with duplicates, the one the btree finds first).
 * ERR_NOT_FOUND when the key is absent. */
VEXA_API int VEXABDbGet(PVEXABDB pDb, const void *pKey, int cbKey, void **ppValue, int *pcbValue);
/* Puts a record: replaces the key's record in a unique-key store, adds one in
 * a duplicate-key store; a special key's old records are deleted first. */
VEXA_API int VEXABDbSet(PVEXABDB pDb, const void *pKey, int cbKey, const void *pValue, int cbValue);
/* Deletes every record of the key. ERR_NOT_FOUND when it is absent. */
VEXA_API int VEXABDbDelete(PVEXABDB pDb, const void *pKey, int cbKey);

/* Sets the mode of the next cursor step (BDB_CURSOR_*). */
VEXA_API int VEXABDbCursorSetType(PVEXABDB pDb, int mode);
/* One cursor step in the handle's mode. In SET mode *ppKey and *pcbKey hold
 * the key to look for. With skipSpecial 1, special records are passed over
 * and the mode continues as NEXT (from SET or FIRST) or PREV (from LAST).
 * A step that returns a record leaves the mode as it was: a walk begun with
 * FIRST or LAST switches to NEXT or PREV itself. At the end of the store:
 * -1 with ERR_DB_NO_MORE_RECORDS, the normal end of a walk. */
VEXA_API int VEXABDbCursorGet(PVEXABDB pDb, int skipSpecial, void **ppKey, int *pcbKey, void **ppValue, int *pcbValue);

/* The sync time the owning database computed from its text files. The Get
 * functions allocate *ppBuf (which must be null on entry) holding the 4-byte
 * value; the caller frees it. */
VEXA_API int VEXABDbConfSyncTimeSet(PVEXABDB pDb, int syncTime);
VEXA_API int VEXABDbConfSyncTimeGet(PVEXABDB pDb, void **ppBuf);
/* 1 when the stored sync time differs from syncTime (or is not a 4-byte
 * value), 0 when equal, -1 when it cannot be read (ERR_NOT_FOUND: never set). */
VEXA_API int VEXABDbIsNeedToRebuild(PVEXABDB pDb, int syncTime);

/* Deprecated flag: 1 tells a process holding the store that its database has
 * replaced the file and it must reopen. Get returns the value, or -1. */
VEXA_API int VEXABDbDeprecatedSet(PVEXABDB pDb, int value);
VEXA_API int VEXABDbDeprecatedGet(PVEXABDB pDb);

/* When the domain accounts were last merged into the store (seconds since
 * the epoch); Set stamps the current time. */
VEXA_API int VEXABDbDomainExpireTimeSet(PVEXABDB pDb);
VEXA_API int VEXABDbDomainExpireTimeGet(PVEXABDB pDb, void **ppBuf);
/* 1 when the domain accounts must be fetched again (never stamped, stamped
 * more than BDB_DOMAIN_EXPIRE_SECONDS ago or in the future), else 0. Never -1:
 * a null handle gives 0 with ERR_BAD_PARAMETERS. */
VEXA_API int VEXABDbDomainIsNeedToRebuild(PVEXABDB pDb);

/* Stores the list packed (VEXAListDBPack) under the special key "#" + szName
 * in upper case + its zero. */
VEXA_API int VEXAListDBSet(PVEXABDB pDb, const char *szName, const VLIBSzList *pList);

#ifdef __cplusplus
}
#endif

#endif
