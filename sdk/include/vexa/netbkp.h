/* Backup server accounts: the rsync daemon that receives network backups from
 * other units authenticates them with the accounts of the "auth users" line
 * of "/etc/rsyncd.conf" and the secrets of "/etc/rsyncd.secrets".
 *
 * The backup server accounts are "root", "admin" and "rsync"; "admin" is
 * always stored under the name "root". "/etc/rsyncd.secrets" holds one line
 * per account, name ":" secret, and is mode 0640, owner 0, group 25; it is
 * created that way before any secret is written into it. The secret is opaque
 * here; the account operations store it as the server password hash
 * (VEXANetBkpCryptPass), "|", and a base64 text.
 *
 * Every function returns 0 on success and -1 on failure unless said
 * otherwise. Names and secrets holding a byte below 0x20 are refused: they
 * would split or forge lines of the rsync files. No secret is ever logged. */
#ifndef VEXA_NETBKP_H
#define VEXA_NETBKP_H

#include "vexa/export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SZF_RSYNCD_CONF    "/etc/rsyncd.conf"
#define SZF_RSYNCD_SECRETS "/etc/rsyncd.secrets"
#define SZF_RSYNCD_SCRIPT  "/usr/vexa/etc/rc.d/S84rsyncd.sh"

/* Owner, group and mode of "/etc/rsyncd.secrets". */
#define RSYNCD_SECRETS_UID  0
#define RSYNCD_SECRETS_GID  25
#define RSYNCD_SECRETS_MODE 0640

/* The lines of "/etc/rsyncd.conf" kept here. */
#define SZ_RSYNCD_AUTH_USERS   "auth users ="
#define SZ_RSYNCD_SECRETS_LINE "secrets file = /etc/rsyncd.secrets"

/* The salt of the server password hash (the C library's DES form). */
#define SZ_NETBKP_CRYPT_SALT "tbwe"

/* Longest secrets line, and the size of a buffer for a stored secret. */
#define CB_RSYNCD_SECRET_LINE 3090
#define CB_NETBKP_SERVER_PASSWD 3074

/* Operations of VEXANetBackupSetServerPasswd. */
#define NETBKP_OP_ADD    1 /* new name and secret */
#define NETBKP_OP_MODIFY 2 /* old name, new name and secret: rename and/or new secret */
#define NETBKP_OP_DELETE 3 /* old name */

/* The server password hash of szPass: crypt() with the salt "tbwe", copied
 * into szOut (cleared first, truncated to cbOut). */
VEXA_API int VEXANetBkpCryptPass(const char *szPass, char *szOut, int cbOut);

/* 1 when szName is "root", "admin" or "rsync" without regard to case, else 0
 * (also for a null name). */
VEXA_API int NetBackupIsServerUser(const char *szName);

/* The stored secret of szName ("admin" reads the line of "root"): the text
 * after the first ":" of its line in "/etc/rsyncd.secrets". */
VEXA_API int VEXANetBackupGetServerPasswd(const char *szName, char *szOut, int cbOut);

/* Removes every secrets line of szName. A missing line is no failure. */
VEXA_API int NetBackupDelSecret(const char *szName);

/* One backup server account change (NETBKP_OP_*) carried into both rsync
 * files, with the rsync daemon stopped meanwhile and started again after a
 * success. Add needs szNewName and szSecret, modify all three, delete
 * szOldName; "admin" is stored as "root". */
VEXA_API int VEXANetBackupSetServerPasswd(const char *szOldName, const char *szNewName, const char *szSecret, int op);

#ifdef __cplusplus
}
#endif

#endif
