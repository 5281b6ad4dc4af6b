/* The user database: indexed copies of the account files in five record
 * stores, and the user records read from and written to them.
 *
 * The text files stay the master copy: "/etc/passwd", "/etc/shadow",
 * "/etc/vexauser.conf", "/usr/vexa/etc/private/smbpasswd" (and, for the
 * accounts of a joined domain, "/usr/vexa/etc/private/domain_user"). The
 * stores live under "/tmp" ("/tmp/.db.user" + a suffix), are rebuilt when a
 * text file changed behind their back, and are written back to the text files
 * by VEXAUserDBDump after every change.
 *
 * Stores are keyed by the upper-cased name with its terminating zero, so every
 * lookup ignores case; a name holding a backslash ("CORP\alice") is a domain
 * account, kept in the name store only.
 *
 * The database takes no lock: callers hold LK_PW (vexa/lock.h), shared for
 * lookups, exclusive for changes and dumps, while a set is open. Every
 * function returns 0 (or a count or flag where said) on success and -1 with
 * the error state set on failure. */
#ifndef VEXA_USER_H
#define VEXA_USER_H

#include "vexa/export.h"

#include "vexa/bdb.h"
#include "vexa/group.h"
#include "vexa/hash.h"
#include "vexa/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The account files. */
#define SZF_USER_PASSWD      "/etc/passwd"
#define SZF_USER_SHADOW      "/etc/shadow"
#define SZF_USER_CONF        "/etc/vexauser.conf"
#define SZF_USER_SMBPASSWD   "/usr/vexa/etc/private/smbpasswd"
#define SZF_USER_DOMAIN_USER "/usr/vexa/etc/private/domain_user"
#define SZF_SMB_CONF         "/usr/vexa/etc/smb.conf"

/* The live store set, and the suffix of each store. */
#define SZ_USER_DB_PREFIX   "/tmp/.db.user"
#define SZ_USER_DB_NAME     ".name.0839"
#define SZ_USER_DB_MISC     ".misc.0839"
#define SZ_USER_DB_SHADOW   ".shadow.0839"
#define SZ_USER_DB_SMB      ".smb.0839"
#define SZ_USER_DB_UID      ".uid.0839"

/* The uid store's record of the last uid handed out (a 4-byte integer; key of
 * 12 bytes, no zero), and the key of the uid-index line of vexauser.conf. */
#define SZK_USER_CURRENT_UID "#CURRENT_UID"
#define CB_USER_CURRENT_UID  12
#define SZK_USER_UID_INDEX   "_@UID__INDEX@_"

/* Account types and fixed privileges. */
#define USER_TYPE_LOCAL  1
#define USER_TYPE_DOMAIN 2
#define USER_PRIVILEGE_ADMIN  31
#define USER_PRIVILEGE_DOMAIN 3

/* Defaults of a new account. */
#define SZ_USER_HOME_BASE     "/var/services/homes"
#define SZ_USER_DEFAULT_SHELL "/bin/csh"

/* Longest user name, in characters. */
#define USER_NAME_MAX_CHARS 64

/* The five stores of a set. */
typedef struct _tag_USER_DB_ {
    PVEXABDB pPWDName;    /* upper-cased name -> passwd line */
    PVEXABDB pPWDUID;     /* "%06d" uid -> upper-cased name; duplicate keys */
    PVEXABDB pPWDSMB;     /* upper-cased name -> smbpasswd line */
    PVEXABDB pPWDVexaser; /* upper-cased name -> vexauser.conf line */
    PVEXABDB pPWDShadow;  /* upper-cased name -> shadow line */
} USER_DB, *PUSER_DB;

/* One account: a header followed by its six strings in one heap block that
 * one free() releases. Built by VEXAUserAlloc only. */
typedef struct _tag_VEXAUSER_ {
    char *szName;        /* as written in the text files */
    char *szPasswd;      /* hash from the shadow line; on input to a set, a
                            clear-text password or the unchanged hash */
    int uid;             /* -1 for domain accounts */
    int gid;             /* -1 for domain accounts */
    char *szDescription; /* decoded */
    char *szHomeDir;
    char *szShell;
    int expire;          /* expiry day (days since 1970-01-01); 0 none; -1 domain */
    char *szMail;
    int type;            /* USER_TYPE_* */
    int privilege;       /* from vexauser.conf; 31 admin, 3 domain, 0 without a line */
    int cbAlloc;         /* size of the whole block */
} VEXAUSER, *PVEXAUSER;

/* ---- the store set ---- */

/* Opens the set of stores szPrefix + suffix into *ppUserDb (closing a set it
 * held). Stores that are missing, or whose path is a link or not a regular
 * file of this user, are created afresh, all five, and built from the text
 * files. Returns 0 when all five existed, 1 when they were created and built. */
VEXA_API int VEXAUserDBOpenFile(PUSER_DB *ppUserDb, const char *szPrefix);
/* The live set, opened and brought up to date; null on failure. */
VEXA_API PUSER_DB VEXAUserDBOpen(void);
/* Closes the five stores and frees the set. */
VEXA_API int VEXAUserDBClose(PUSER_DB pUserDb);
/* Rebuilds the live set when a store is missing, short or stale, or reopens
 * it when another process replaced it. 0 nothing done, 1 reopened or rebuilt. */
VEXA_API int VEXAUserDBCheckAndRebuild(PUSER_DB *ppUserDb);
/* Builds a fresh set beside the live one and moves it into place. */
VEXA_API int VEXAUserDBRebuild(void);
/* Fills every store of the set from the text files. */
VEXA_API int VEXAUserDBBuild(PUSER_DB pUserDb);
/* Writes the four text files from the stores, local accounts in ascending uid
 * order; records the new file times so that the next open keeps the stores. */
VEXA_API int VEXAUserDBDump(PUSER_DB pUserDb);

/* The domain settings of the SMB configuration: the domain name (realm for
 * "ads" security, else the workgroup) into szName (cbName bytes, zero-filled
 * first), *pIsMember 1 for "domain" or "ads" security; when pIsSmbRunning is
 * given, 1 when the SMB service is switched on. 0 or -1. */
VEXA_API int VEXAWinsQuery1(char *szName, int cbName, int *pIsMember, int *pIsSmbRunning);

/* ---- user records ---- */

/* Reads the account of the upper-cased name into *ppUser (allocated or grown).
 * ERR_USER_NOT_FOUND when there is none. */
VEXA_API int VEXAUserDBGet(PUSER_DB pUserDb, const char *szKey, PVEXAUSER *ppUser);
/* Adds (szOldKey null) or replaces the account szOldKey (upper-cased, cbOldKey
 * bytes) with pUser in every store. The caller's record is not changed. */
VEXA_API int VEXAUserDBSet(PUSER_DB pUserDb, const char *szOldKey, int cbOldKey, const VEXAUSER *pUser);
/* Removes one local account from every store; built-in accounts (uid 1024 and
 * below, 1025 too while the guest account is offered) fail with ERR_SYSTEM_USER. */
VEXA_API int VEXAUserDBDelete(PUSER_DB pUserDb, const char *szKey);
/* 1 when the name store holds the upper-cased key (cbKey bytes), with the name
 * as written copied into szOut (cbOut bytes) when given; 0 when not. */
VEXA_API int VEXAUserDBCheckExists(PUSER_DB pUserDb, const char *szKey, int cbKey, char *szOut, int cbOut);
/* Builds a record in *ppUser (null: allocated; else grown and reused). A null
 * string is stored empty. None of the strings may lie inside *ppUser. */
VEXA_API int VEXAUserAlloc(PVEXAUSER *ppUser, const char *szName, const char *szPasswd, int uid, int gid,
                           const char *szDescription, const char *szHomeDir, const char *szShell, int expire,
                           const char *szMail, int privilege);
/* The passwd line of the record into the caller's growable buffer; returns
 * its length + 1. */
VEXA_API int VEXAUserDBPack(const VEXAUSER *pUser, char **ppBuf, int *pcbBuf);
/* 1 when the name may be a user name, else 0. */
VEXA_API int VEXAUserNameIsValid(const char *szName);

/* ---- user operations (they take the locks unless said) ---- */

/* Type flags of VEXAUserEnum and VEXAUserTotalNum: local accounts, domain
 * accounts, and the domain accounts named in the shares' write lists. */
#define USER_ENUM_LOCAL       0x1
#define USER_ENUM_DOMAIN      0x2
#define USER_ENUM_DOMAIN_USED 0x4

/* Uids handed out by VEXAUserGetFreeUid, the guest account's uid, and the
 * group of a new account that names none. */
#define USER_UID_FIRST     1024
#define USER_UID_LAST      3072
#define USER_GUEST_UID     1025
#define USER_DEFAULT_GID   100

/* Size of each SMB hash buffer of VEXAUserGetSmbPasswd: 32 hex digits and a zero. */
#define CB_USER_SMB_HASH 33

/* One local account of VEXALocalUserInfoEnum. */
typedef struct _tag_VEXALOCALUSERINFO_ {
    int uid;
    int gid;
    char *szName; /* as written in "/etc/passwd" */
    struct _tag_VEXALOCALUSERINFO_ *pNext;
} VEXALOCALUSERINFO, *PVEXALOCALUSERINFO;

/* Reads the account szName into *ppUser (allocated or grown). */
VEXA_API int VEXAUserGet(const char *szName, PVEXAUSER *ppUser);
/* Reads the account filed under uid. ERR_USER_NOT_FOUND when there is none. */
VEXA_API int VEXAUserGetByUid(int uid, PVEXAUSER *ppUser);
/* The LM and NT hashes (32 hex digits each) of the account's smbpasswd line;
 * both buffers must be exactly CB_USER_SMB_HASH bytes. */
VEXA_API int VEXAUserGetSmbPasswd(const char *szName, char *szLM, int cbLM, char *szNT, int cbNT);
/* Inserts the names of the accounts of the USER_ENUM_* types into *ppList
 * (system accounts left out); returns how many were added. */
VEXA_API int VEXAUserEnum(PVLIBSzList *ppList, int flags);
/* The number of local and domain accounts of the types in flags. */
VEXA_API int VEXAUserTotalNum(int flags);
/* Lists the local accounts (system accounts left out) in *ppHead, in name
 * order; returns the count. Freed with VEXALocalUserInfoFree. */
VEXA_API int VEXALocalUserInfoEnum(PVEXALOCALUSERINFO *ppHead);
VEXA_API void VEXALocalUserInfoFree(PVEXALOCALUSERINFO pHead);
/* A free uid on a set the caller holds under LK_PW exclusive. */
VEXA_API int VEXAUserGetFreeUid(PUSER_DB pUserDb);
/* Adds (szOldName null) or changes one account; see VEXAUserSetList. */
VEXA_API int VEXAUserSet(const char *szOldName, const VEXAUSER *pUser);
/* Adds or changes count accounts (rgszOldName[i] null: a new account). Each
 * account is best effort; renames are carried into the share user lists,
 * group members, home folders, the FTP chroot list and the backup server
 * accounts. 0 when at least one account was stored and written back. */
VEXA_API int VEXAUserSetList(const char *const *rgszOldName, const PVEXAUSER *rgpUser, int count);
/* Stores new password hashes: the shadow hash and the smbpasswd LM and NT hex
 * strings of count accounts. -1 when none was changed. */
VEXA_API int VEXAUserSetPasswd(const PVEXAUSER *rgpUser, const char *const *rgszHash, const char *const *rgszLM,
                               const char *const *rgszNT, int count);
/* Carries the renames of pRenameMap (upper-cased old name -> new name) into
 * the share user lists. Runs under the caller's LK_SMB. */
VEXA_API int VEXAUserModifySmbConf(const VLIBSzHash *pRenameMap);
/* Carries the renames of pRenameMap into the group member lists. Runs under
 * the caller's LK_PW and LK_GR. */
VEXA_API int VEXAUserModifyGroup(const VLIBSzHash *pRenameMap);
/* The canonical list of the NULL-terminated names: existing accounts spelled
 * as stored, each once, "nobody" and unknown names left out, joined with ","
 * into the caller's growable buffer. */
VEXA_API int VEXAUserGetValidUserList(const char *const *rgszName, char **ppBuf, int *pcbBuf);
/* The same for a comma-separated list, against the given sets; entries "@g"
 * need pGroupDb. */
VEXA_API int VEXAUserGetValidUserList2(const char *szList, char **ppBuf, int *pcbBuf, PGROUP_DB pGroupDb,
                                       PUSER_DB pUserDb);
/* Adds the domain accounts named in the shares' write lists to *ppList, each
 * once; returns how many. */
VEXA_API int VEXAUserPushDUserUsed(PVLIBSzList *ppList);

#ifdef __cplusplus
}
#endif

#endif
