/* The group database: indexed copies of "/etc/group" and "/etc/group_desc" in
 * three record stores, the group records read from and written to them, and
 * the public group operations.
 *
 * The text files stay the master copy (with, for a joined domain, the groups
 * of "/usr/vexa/etc/private/domain_group"). The stores live under "/tmp"
 * ("/tmp/.db.group" + a suffix), are rebuilt when a text file changed behind
 * their back and are written back by VEXAGroupDBDump after every change.
 * Keys are upper-cased names with their zero; a name holding a backslash is a
 * domain group.
 *
 * The database functions take no lock: callers hold LK_PW and LK_GR (shared
 * for reading, exclusive with LK_SMB for changes). The public operations
 * (VEXAGroupGet, VEXAGroupSet, VEXAGroupListMember, VEXASmmspGroupSet) take
 * the locks themselves. Every function returns 0 (or the count or flag said)
 * on success and -1 with the error state set on failure. */
#ifndef VEXA_GROUP_H
#define VEXA_GROUP_H

#include <grp.h>
#include <stdio.h>

#include "vexa/export.h"

#include "vexa/bdb.h"
#include "vexa/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The group files. */
#define SZF_GROUP              "/etc/group"
#define SZF_GROUP_DESC         "/etc/group_desc"
#define SZF_GROUP_TMP          "/etc/group_tmp"
#define SZF_GROUP_DESC_TMP     "/etc/group_desc.tmp"
#define SZF_GROUP_DOMAIN_GROUP "/usr/vexa/etc/private/domain_group"

/* The live store set, the set being rebuilt, and the suffix of each store. */
#define SZ_GROUP_DB_PREFIX     "/tmp/.db.group"
#define SZ_GROUP_DB_TMP_PREFIX "/tmp/.db.group.tmp"
#define SZ_GROUP_DB_NAME       ".name.0839"
#define SZ_GROUP_DB_GID        ".id.0839"
#define SZ_GROUP_DB_DESC       ".desc.0839"

/* The gid store's record of the last gid handed out (a 4-byte integer; key of
 * 12 bytes, no zero), and the key of the gid-index line of "/etc/group". */
#define SZK_GROUP_CURRENT_GID "#CURRENT_GID"
#define CB_GROUP_CURRENT_GID  12
#define SZK_GROUP_GID_INDEX   "_@GID__INDEX@_"

/* Group types (the type flags of VEXAGroupDBGetByCursor are the same bits). */
#define GROUP_TYPE_LOCAL  1
#define GROUP_TYPE_DOMAIN 2

/* Gids handed out to new groups; gids below the first are system groups. */
#define GROUP_GID_FIRST 65536
#define GROUP_GID_LAST  196607

/* The default primary group of accounts, and the mail submission group that
 * holds the backup server accounts. */
#define SZ_GROUP_USERS "users"
#define GROUP_USERS_GID 100
#define SZ_GROUP_SMMSP "smmsp"
#define GROUP_SMMSP_GID 25

/* Longest group name, in characters. */
#define GROUP_NAME_MAX_CHARS 15

/* Modes of VEXASmmspGroupSet. */
#define SMMSP_GROUP_ADD    1
#define SMMSP_GROUP_RENAME 2
#define SMMSP_GROUP_REMOVE 3

/* The three stores of a set. */
typedef struct _tag_GROUP_DB_ {
    PVEXABDB pGRPName; /* upper-cased name -> group line with canonical members */
    PVEXABDB pGRPGID;  /* "%06d" gid -> upper-cased name; duplicate keys */
    PVEXABDB pGRPDesc; /* upper-cased name -> group_desc line */
} GROUP_DB, *PGROUP_DB;

/* One group: a header followed by the member pointer array (NULL-terminated),
 * the name and the member strings in one heap block that one free()
 * releases. Built by VEXAGroupAlloc2 only. */
typedef struct _tag_VEXAGROUP_ {
    char *szName;
    int gid;             /* -1 for domain groups */
    char **ppszMember;   /* NULL-terminated */
    int type;            /* GROUP_TYPE_* */
    int cbAlloc;         /* size of the whole block */
} VEXAGROUP, *PVEXAGROUP;

/* ---- the store set ---- */

/* Opens the set szPrefix + suffix into *ppGroupDb (closing a set it held);
 * missing stores are created, all three, and built. 0 all existed, 1 built. */
VEXA_API int VEXAGroupDBOpenFile(PGROUP_DB *ppGroupDb, const char *szPrefix);
/* The live set, opened and brought up to date; null on failure. */
VEXA_API PGROUP_DB VEXAGroupDBOpen(void);
/* Closes the three stores and frees the set. */
VEXA_API int VEXAGroupDBClose(PGROUP_DB pGroupDb);
/* Rebuilds the live set when a store is missing, short or stale, or reopens
 * it when another process replaced it. 0 nothing done, 1 reopened or rebuilt. */
VEXA_API int VEXAGroupDBCheckAndRebuild(PGROUP_DB *ppGroupDb);
/* Builds a fresh set beside the live one and moves it into place. */
VEXA_API int VEXAGroupDBRebuild(void);
/* Fills every store of the set from the text files. */
VEXA_API int VEXAGroupDBBuild(PGROUP_DB pGroupDb);
/* Stores the modification times of "/etc/group" (gid and name stores) and
 * "/etc/group_desc" (desc store) as sync times; a stream not given is opened. */
VEXA_API int GroupDbConfSyncTimeSet(PGROUP_DB pGroupDb, FILE *pGroup, FILE *pGroupDesc);
/* Writes "/etc/group" (local groups in ascending gid order) and
 * "/etc/group_desc" from the stores. */
VEXA_API int VEXAGroupDBDump(PGROUP_DB pGroupDb);

/* ---- group records ---- */

/* The next group of the name store whose type bit is in flags; without
 * includeSystem, local groups below GROUP_GID_FIRST other than "users" are
 * passed over. ERR_DB_NO_MORE at the end. */
VEXA_API int VEXAGroupDBGetByCursor(PGROUP_DB pGroupDb, PVEXAGROUP *ppGroup, int flags, int includeSystem);
/* Adds (szOldKey null) or replaces the group szOldKey (upper-cased, cbOldKey
 * bytes) with pGroup. */
VEXA_API int VEXAGroupDBSet(PGROUP_DB pGroupDb, const char *szOldKey, int cbOldKey, const VEXAGROUP *pGroup);
/* Removes a local group; system groups fail with ERR_SYSTEM_GROUP. */
VEXA_API int VEXAGroupDBDelete(PGROUP_DB pGroupDb, const char *szKey, int cbKey);
/* 1 when the name store holds the upper-cased key (cbKey bytes), with the name
 * as written copied into szOut (cbOut bytes) when given; 0 when not. */
VEXA_API int VEXAGroupDBCheckExists(PGROUP_DB pGroupDb, const char *szKey, int cbKey, char *szOut, int cbOut);
/* The group line of a line record (password "x", canonical members) into the
 * caller's growable buffer; returns its length + 1. */
VEXA_API int VEXAGroupDBPackFromUnix(const struct group *pGroup, char **ppBuf, int *pcbBuf);
/* Unpacks a group line into *ppGroup (allocated or grown). */
VEXA_API int VEXAGroupDBUnpack(const char *szLine, PVEXAGROUP *ppGroup);
/* Builds a record in *ppGroup (null: allocated; else grown and reused);
 * empty members and "nobody" are left out. */
VEXA_API int VEXAGroupAlloc2(PVEXAGROUP *ppGroup, const char *szName, int gid, const char *const *ppszMember);
/* A new record unpacked from a group line, or null. */
VEXA_API PVEXAGROUP VEXAGroupAlloc(const char *szLine);
/* 1 when the name may be a group name, else 0. */
VEXA_API int VEXAGroupNameIsValid(const char *szName);

/* ---- public operations (they take the locks) ---- */

/* Reads the group szName into *ppGroup. ERR_GROUP_NOT_FOUND when absent. */
VEXA_API int VEXAGroupGet(const char *szName, PVEXAGROUP *ppGroup);
/* Adds (szOldName null) or changes the group szOldName; a gid of -1 takes a
 * free gid on a new group and keeps the old gid on a changed one. A rename is
 * carried into the share user lists. */
VEXA_API int VEXAGroupSet(const char *szOldName, const VEXAGROUP *pGroup);
/* A free gid on a set the caller holds under LK_GR exclusive. */
VEXA_API int VEXAGroupGetFreeGid(PGROUP_DB pGroupDb);
/* Inserts the members of szName (for "users": every local account) into *ppList. */
VEXA_API int VEXAGroupListMember(const char *szName, PVLIBSzList *ppList);
/* Adds, renames or removes a member of "smmsp" (mode SMMSP_GROUP_*),
 * creating the group when it is missing. */
VEXA_API int VEXASmmspGroupSet(const char *szOld, const char *szNew, int mode);
/* Replaces every entry "@" + szOldGrp in the comma-separated szList by
 * "@" + szNewGrp into *pszResult (a heap string the caller frees; null when
 * unchanged). 1 changed, 0 unchanged, -1. */
VEXA_API int ReplaceGrpInString(const char *szList, char **pszResult, const char *szOldGrp, const char *szNewGrp);

#ifdef __cplusplus
}
#endif

#endif
