/* Password hashes: the Unix MD5-crypt hash of the account files, the two
 * hashes the SMB service keeps for every user, and the reversible scrambler of
 * stored secrets. */
#ifndef VEXA_PASSWD_H
#define VEXA_PASSWD_H

#include "vexa/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Both SMB hashes are 16 bytes; as text, 32 upper-case hex digits. */
#define CB_SMB_HASH 16
#define CCH_SMB_HASH_TEXT 32

/* The scrambler derives its tables from a key text and a two-character salt
 * (of "./0-9A-Za-z"), read from the factory settings under these keys. The
 * built-in values serve when a key is absent; every program that reads
 * scrambled data must use the same pair. */
#define SZK_STRCRYPT_KEY "strcrypt_key"
#define SZK_STRCRYPT_SALT "strcrypt_salt"
#define SZ_STRCRYPT_KEY_DEFAULT "VexaDock"
#define SZ_STRCRYPT_SALT_DEFAULT "Vx"

/* LAN Manager hash of a UTF-8 password: upper-cased, in the Windows code page
 * of the system's language, cut or zero-padded to 14 bytes, each half a DES
 * key over "KGS!@#$%". Writes 16 bytes; cbOut must be at least 16
 * (ERR_BUFFER_TOO_SMALL). 0 or -1. */
VEXA_API int VLIBEncodingSmbLMHash(const char *szPasswd, unsigned char *pbOut, int cbOut);

/* NT hash: MD4 of the password in UTF-16 little-endian (at most 128 code
 * units; the text before a four-byte or malformed UTF-8 sequence). Writes 16
 * bytes; cbOut below 16 fails with ERR_BUFFER_TOO_SMALL. 0 or -1. */
VEXA_API int VLIBEncodingSmbMD4Hash(const char *szPasswd, unsigned char *pbOut, int cbOut);

/* Scrambles the text szIn into szOut (cbOut bytes, zero-filled first; the
 * text's length must be below cbOut). The result has as many bytes as the
 * text and may hold zero bytes, so callers carry its length (or encode it).
 * Scrambling the result again gives the text back. 0 or -1. */
VEXA_API int VEXAStrCrypt(const char *szIn, char *szOut, int cbOut);

/* crypt(3) of the password with an MD5 salt made from szSalt: an MD5 hash
 * ("$1$...") gives its own salt, other non-empty text is used as the salt,
 * and an empty one gets two characters from the current time. Returns the
 * hash as a heap string the caller frees with free(); null on failure
 * (ERR_BAD_PARAMETERS for a null argument, ERR_OPERATION_FAILED when crypt
 * refuses the salt). */
VEXA_API char *SzSDKIWrapMD5Encrypt(const char *szPasswd, const char *szSalt);

#ifdef __cplusplus
}
#endif

#endif
