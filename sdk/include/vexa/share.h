/* The share database: the shared folders kept as sections of the SMB
 * configuration file "/usr/vexa/etc/smb.conf", and an indexed copy of them in
 * the record store "/tmp/.db.vexashare.0839" through which every lookup goes.
 *
 * The store holds one record per share, keyed by the share name upper-cased
 * with its terminating zero, plus one string list per reserved section
 * ("global", "home", "printers") under "#" + the upper-cased name. It is
 * built from smb.conf when it is missing, short, or stamped with a time other
 * than smb.conf's modification time, and smb.conf is written back from it by
 * VEXAShareDBDump after a change.
 *
 * Readers hold LK_SMB shared; the account code holds LK_PW, LK_GR and LK_SMB
 * exclusive while it edits shares and dumps. Only VEXAShareEnum and
 * VEXAShareGet take a lock themselves. Every function returns 0 (or the count
 * or flag its comment names) on success and -1 (or null) with the error state
 * set on failure. */
#ifndef VEXA_SHARE_H
#define VEXA_SHARE_H

#include "vexa/export.h"

#include <stdio.h>

#include "vexa/bdb.h"
#include "vexa/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Files. */
#ifndef SZF_SMB_CONF
#define SZF_SMB_CONF "/usr/vexa/etc/smb.conf"
#endif
#define SZF_SMB_CONF_TMP "/usr/vexa/etc/smb.conf.tmp"
#define SZF_SHARE_DB     "/tmp/.db.vexashare.0839"
/* Prefix of the private directory a fresh store is built in before it is
 * moved over SZF_SHARE_DB. */
#define SZF_SHARE_DB_TMP "/tmp/.db.vexashare.tmp"

/* A store file smaller than this was never completely built. */
#define SHARE_DB_MIN_SIZE 8192

/* Access types (fType) and the smb.conf values they stand for:
 *   RO: guest ok=yes, writeable=no;  RW: yes, yes;  NA: no, no. */
#define SHARE_FTYPE_RO 1
#define SHARE_FTYPE_RW 2
#define SHARE_FTYPE_NA 4

/* Kinds of VEXAShareEnum; any combination of 1 to 7. */
#define SHARE_ENUM_LOCAL 1 /* ordinary shares */
#define SHARE_ENUM_USB   2 /* "usbshare", "usbshare" + digits, "usbbackup" */
#define SHARE_ENUM_SATA  4 /* "satashare", "satabackup" */

/* Section types of VEXAShareSectionTypeGet. */
#define SHARE_SECTION_GENERAL  0
#define SHARE_SECTION_RESERVED 1

/* Longest share name in characters; the key buffer of an upper-cased name
 * (491 bytes and the zero); the buffer of a section name read on import. */
#define SHARE_NAME_MAX_CHARS   32
#define SHARE_KEY_BUFFER       492
#define SHARE_SECTION_NAME_MAX 495

/* One share: a header followed by its strings in one heap block that one
 * free() releases. VEXAShareAlloc makes a compact one from any record whose
 * strings lie elsewhere (the caller's own strings, for example). An absent
 * string reads as the empty string. The three user lists are in the stored
 * form of VEXAUserGetValidUserList2: names as stored, comma-separated, no
 * "nobody". */
typedef struct _tag_VEXASHARE_ {
    char *szName;         /* the section name, as written */
    char *szComment;
    char *szPath;         /* begins with "/" */
    char *szInvalidUsers;
    char *szWriteList;
    char *szReadList;
    int fType;            /* SHARE_FTYPE_* */
    int browseable;       /* 1 or 0 */
    int ftpWriteOnly;     /* 1 or 0 */
    int cbAlloc;          /* size of the block holding the record */
    int cbRecord;         /* header + the bytes of the stored strings with their zeros */
} VEXASHARE, *PVEXASHARE;

/* The store handle of one operation or edit sequence. */
typedef struct _tag_VEXASHAREDB_ {
    PVEXABDB pDb;
} VEXASHAREDB, *PVEXASHAREDB;

/* Enumeration callbacks: begin(arg) and end(arg) around the walk (both or
 * neither; a non-zero begin stops the enumeration), filter(share, flags)
 * returns non-zero to leave a share out. */
typedef int (*PFN_SHARE_ENUM_BEGIN)(void *pArg);
typedef int (*PFN_SHARE_ENUM_FILTER)(const VEXASHARE *pShare, int flags);
typedef void (*PFN_SHARE_ENUM_END)(void *pArg);

/* ---- records ---- */

/* 1 when the name may be a share name, else 0: 1 to 32 UTF-8 characters of
 * ASCII letters, digits, ".", "-", "_", space and bytes from 0x80 on, not
 * beginning with "-" or a space, not ending with a space. */
VEXA_API int VEXAShareNameIsValid(const char *szName);
/* A new compact copy of the record (cbAlloc = cbRecord); free it with free().
 * ERR_BAD_PARAMETERS (no name or path, a negative int, a control byte in a
 * string), ERR_BAD_SHARE_NAME, ERR_BAD_PATH (path not beginning with "/"). */
VEXA_API PVEXASHARE VEXAShareAlloc(const VEXASHARE *pShare);
/* The store value of a compact record (its size in the value's word at
 * offset 40); free it with free(). */
VEXA_API void *VEXAShareDBPack(const VEXASHARE *pShare);
/* Unpacks a store value into *ppShare (null: allocated; else grown with
 * VEXACheckAndRealloc from its cbAlloc). Values whose size word, string
 * offsets or terminating zero do not fit the value are refused. */
VEXA_API int VEXAShareDBUnPack(const void *pValue, PVEXASHARE *ppShare);

/* ---- the store ---- */

/* Opens the store at szPath into *ppShareDb, closing the handle it held.
 * A store created here is built from smb.conf. Returns 1 when created and
 * built, 0 when an existing store was opened. */
VEXA_API int VEXAShareDBOpen(PVEXASHAREDB *ppShareDb, const char *szPath);
/* The live store, rebuilt first when stale; null on failure. */
VEXA_API PVEXASHAREDB VEXAShareDBOpenDefault(void);
/* Closes and frees the handle (null: ERR_BAD_PARAMETERS). */
VEXA_API void VEXAShareDBClose(PVEXASHAREDB pShareDb);
/* 0 when the live store is current; 1 when it was rebuilt from smb.conf or
 * reopened after another process replaced it (*ppShareDb replaced). */
VEXA_API int VEXAShareDBCheckAndRebuild(PVEXASHAREDB *ppShareDb);
/* Stores the share. Without an old name a share of the same upper-cased name
 * is refused with ERR_SHARE_EXISTS; with one, the old share is replaced (a
 * rename onto another existing share is refused with ERR_SHARE_EXISTS). */
VEXA_API int VEXAShareDBSet(PVEXASHAREDB pShareDb, const char *szOldName, const VEXASHARE *pShare);
/* Reads the share of the name (any case) into *ppShare. ERR_SHARE_NOT_FOUND. */
VEXA_API int VEXAShareDBGet(PVEXASHAREDB pShareDb, const char *szName, PVEXASHARE *ppShare);
/* Deletes the share of the name (any case). */
VEXA_API int VEXAShareDBDelete(PVEXASHAREDB pShareDb, const char *szName);
/* 1 when a record of the key (cbKey bytes, zero included) exists, else 0
 * (with ERR_SHARE_NOT_FOUND). */
VEXA_API int VEXAShareDBCheckExists(PVEXASHAREDB pShareDb, const char *szKey, int cbKey);
/* The next share of a walk into *ppShare; reserved sections and the store's
 * own records are passed over. -1 with ERR_DB_NO_MORE_RECORDS at the end. */
VEXA_API int VEXAShareDBCursorGet(PVEXASHAREDB pShareDb, PVEXASHARE *ppShare);
/* Pushes to *ppList the name of every share the filter keeps, in bytewise
 * order of the upper-cased names. Returns the number pushed. */
VEXA_API int VEXAShareDBEnumInternal(PVEXASHAREDB pShareDb, PVLIBSzList *ppList, PFN_SHARE_ENUM_BEGIN pfnBegin,
                                     PFN_SHARE_ENUM_FILTER pfnFilter, PFN_SHARE_ENUM_END pfnEnd, void *pBeginArg,
                                     int flags);

/* ---- public operations (take LK_SMB shared) ---- */

/* Pushes the names of the shares of the kinds (SHARE_ENUM_*) to *ppList;
 * returns their number. */
VEXA_API int VEXAShareEnum(PVLIBSzList *ppList, int kinds);
/* Reads one share into *ppShare. */
VEXA_API int VEXAShareGet(const char *szName, PVEXASHARE *ppShare);

/* ---- smb.conf import and export ---- */

/* Fills the store from the open smb.conf stream and stamps it with the
 * file's modification time. Sections that cannot be stored are logged and
 * left out; fails when the file cannot be read to its end, the account
 * databases cannot be opened, or the store cannot be stamped. */
VEXA_API int VEXAShareDBBuild(FILE *fp, PVEXASHAREDB pShareDb);
/* Writes smb.conf from the store: the reserved sections as they were, then
 * every share in one fixed form, in store order. The old smb.conf stays
 * unless the new one was written, flushed and synced completely. Stamps the
 * store with the new file's modification time. */
VEXA_API int VEXAShareDBDump(PVEXASHAREDB pShareDb);
/* SHARE_SECTION_RESERVED for "global", "home" and "printers" in any case,
 * else SHARE_SECTION_GENERAL. */
VEXA_API int VEXAShareSectionTypeGet(const char *szName);
/* The name in a section header line: after the first "[" (or from the start)
 * up to the last "]" (or to the end), into szOut of cbOut bytes. */
VEXA_API int VEXAShareParseSectionName(const char *szLine, char *szOut, int cbOut);

#ifdef __cplusplus
}
#endif

#endif
