/* Backup sets: the backup jobs of the appliance, one section per set of a
 * sectioned configuration file (vexa/section.h). Network sets (to an rsync
 * server) live in "/etc/vexanetbkp.conf", local sets (to an internal, USB or
 * eSATA disk) in "/etc/vexalocalbkp.conf". The section name is the set's
 * name; each attribute is a line "\t<key>=\"<value>\"".
 *
 * Records and their strings are heap blocks of malloc(): a caller may replace
 * a string by freeing it with free() and storing a malloc()ed copy. Lists are
 * heap arrays of record pointers; the caller owns records and arrays and
 * releases them with the free operations below.
 *
 * Writing a set refuses (ERR_BAD_PARAMETERS, file untouched) a name that is
 * empty, longer than BKPSET_NAME_MAX bytes or holds a byte below 0x20, and any
 * string holding a byte below 0x20: a line break would split the value into
 * lines that forge other attributes or sets. Integers are written in full
 * decimal. A set file is created when its first set is written: the network
 * file, which holds server passwords, with mode 0600, the local one 0644; a
 * file that exists keeps its owner and mode. Every change rewrites the file
 * through a temporary file beside it. Server passwords are never logged.
 *
 * Every function returns -1 (or null) with the error state set on failure:
 * ERR_BAD_PARAMETERS, ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED (a file cannot be
 * opened or created), ERR_STAT_FAILED, ERR_READ_FAILED, and the codes of the
 * sectioned file functions. None of them locks. */
#ifndef VEXA_BKPSET_H
#define VEXA_BKPSET_H

#include "vexa/export.h"

#include "vexa/hash.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SZF_NETBKP_CONF   "/etc/vexanetbkp.conf"
#define SZF_LOCALBKP_CONF "/etc/vexalocalbkp.conf"

/* Kinds of backup set. Reading takes any value other than
 * BACKUP_TYPE_NETBKP for the local sets. */
#define BACKUP_TYPE_NETBKP   0
#define BACKUP_TYPE_LOCALBKP 1

/* Destination types of a local set and their "dest_type" texts (compared
 * case-sensitively). Any other text, or none, reads as LOCALBKP_DEST_NONE,
 * which is written as an empty value. */
#define LOCALBKP_DEST_NONE     (-1)
#define LOCALBKP_DEST_INTERNAL 0 /* "internal" */
#define LOCALBKP_DEST_USB      1 /* "usb" */
#define LOCALBKP_DEST_ESATA    2 /* "esata" */
#define LOCALBKP_DEST_USBBKP   3 /* "usbbkp" */
#define LOCALBKP_DEST_ESATABKP 4 /* "esatabkp" */

/* Longest set name in bytes: the reader takes a section name into a buffer
 * of BKPSET_NAME_MAX + 1 bytes and passes over sections of longer names. */
#define BKPSET_NAME_MAX 194

/* One network backup set. The default of an absent key follows each field. */
typedef struct _tag_NETBKP_CONF_ {
    int lastBkpStatus;   /* "last_bkp_status", -1 */
    int ssh;             /* "ssh", 0 */
    int blockBkp;        /* "blockbkp", 0 */
    int incrBkp;         /* "incrbkp", 0 */
    int serverType;      /* "server_type", 1 */
    char *szName;        /* the section name */
    char *szServer;      /* "bkp_server", empty */
    char *szServerIP;    /* "bkp_ip" */
    char *szAuthUser;    /* "bkp_auth_user" */
    char *szServerPass;  /* "server_pass" */
    char *szLastBkpTime; /* "last_bkp_time" */
    char *szModule;      /* "bkp_module" */
    char *szServerPass2; /* "server_pass2" */
    char *szBkpShares;   /* "bkp_shares": comma-separated share names */
    char *szBkpApps;     /* "bkp_apps" */
} NETBKP_CONF, *PNETBKP_CONF;

/* One local backup set. */
typedef struct _tag_LOCALBKP_CONF_ {
    int destType;          /* "dest_type" as LOCALBKP_DEST_*, LOCALBKP_DEST_NONE */
    int incrBkp;           /* "incrbkp", 0 */
    char *szName;          /* the section name */
    char *szDestId;        /* "dest_id", empty */
    char *szDestShare;     /* "dest_share" */
    char *szBkpShares;     /* "bkp_shares" */
    char *szBkpApps;       /* "bkp_apps" */
    char *szLastBkpTime;   /* "last_bkp_time" */
    char *szLastBkpResult; /* "last_bkp_result" */
} LOCALBKP_CONF, *PLOCALBKP_CONF;

/* The number of section header lines of the file (a system path); 0 when it
 * does not exist. */
VEXA_API int VEXABackupConfSectionCount(const char *szFile);

/* Reads every set of the kind, in file order. ppList is the address of the
 * caller's PNETBKP_CONF * (BACKUP_TYPE_NETBKP) or PLOCALBKP_CONF * (other
 * types); it receives the array, or null when the result is 0 or -1. Returns
 * the number of sets: 0 when the file is missing or holds no named section. */
VEXA_API int VEXABackupConfGetAll(void *ppList, int type);

/* Frees the count records of the array pList (PNETBKP_CONF * or
 * PLOCALBKP_CONF * by type) and the array. Nothing happens for a null array
 * or a count of 0 or below; an unknown type is logged and frees nothing. */
VEXA_API void VEXABackupConfFreeAll(void *pList, int count, int type);

/* A new record named szName, filled from the keys of one section. Null with
 * ERR_BAD_PARAMETERS for a null or empty name or a null hash. */
VEXA_API PNETBKP_CONF VEXANetBkpConfAlloc(const char *szName, const VLIBSzHash *pHash);
VEXA_API PLOCALBKP_CONF VEXALocalBkpConfAlloc(const char *szName, const VLIBSzHash *pHash);

/* Free each string of the record, then the record (null: nothing). */
VEXA_API void VEXANetBkpConfFree(PNETBKP_CONF pConf);
VEXA_API void VEXALocalBkpConfFree(PLOCALBKP_CONF pConf);

/* Free count records of the array, then the array. */
VEXA_API void VEXANetBkpConfFreeAll(PNETBKP_CONF *ppList, int count);
VEXA_API void VEXALocalBkpConfFreeAll(PLOCALBKP_CONF *ppList, int count);

/* Writes the set as the section named pConf->szName. With szOldName naming a
 * section that holds keys, that section is replaced in place (renamed when
 * the names differ), keeping the keys the record does not know; a rename
 * onto the name of another existing set is refused with ERR_BAD_PARAMETERS.
 * Otherwise the set is new and its section is appended; a section of the
 * same name makes that fail. A null string is written as an empty value.
 * 0 or -1. */
VEXA_API int VEXANetBkpConfSetOne(const char *szOldName, const NETBKP_CONF *pConf);
VEXA_API int VEXALocalBkpConfSetOne(const char *szOldName, const LOCALBKP_CONF *pConf);

#ifdef __cplusplus
}
#endif

#endif
