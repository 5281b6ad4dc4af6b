/* Key-value configuration files: lines of key="value" read and edited in
 * place by rewriting the whole file through a temporary file and a rename,
 * so a reader never sees a half-written file. Comments ("#" or ";" in the
 * first byte) never match and are copied unchanged. None of these functions
 * locks: a caller editing a shared file takes its named lock (vexa/lock.h)
 * around the call; VEXAINFOSetKeyValue takes LK_VEXAINFO itself.
 *
 * Paths are system paths: absolute ones are mapped under VEXA_ROOT.
 * Keys, values, new lines and the texts of VLIBFileReplaceSubStr holding a
 * carriage return or a line feed are refused with ERR_BAD_PARAMETERS before
 * the file is touched: they would split into lines of their own. */
#ifndef VEXA_KVFILE_H
#define VEXA_KVFILE_H

#include "vexa/export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SZF_VEXA_INFO "/etc/vexainfo.conf"
#define SZF_VEXA_INFO_DEFAULT "/etc.defaults/vexainfo.conf"

/* The line format the system writes keys with. */
#define SZ_KV_LINE_FORMAT "%s=\"%s\"\n"

/* Search flags; other bits are ignored. */
#define OP_FIND_LAST   0x1   /* the last match wins */
#define OP_FIND_PREFIX 0x2   /* the line begins with the pattern */
#define OP_FIND_SUFFIX 0x4   /* the pattern ends the line (before its line feed) */
#define OP_ADD_AFTER   0x200 /* VLIBFileAddLine: after the match; without pattern, at the end */
#define OP_FIND_NOCASE 0x400 /* compare upper-cased as UTF-8 */

/* Copies the trimmed value of key into buf. Returns its length + 1; 0 with
 * ERR_NOT_FOUND when no line holds the key with a value; -1 on failure
 * (ERR_BUFFER_TOO_SMALL when it does not fit). buf may be null only with
 * size 0, to learn the size needed. Only OP_FIND_LAST has an effect. */
VEXA_API int VLIBFileGetKeyValue(const char *path, const char *key, char *buf, int size, int flags);

/* Copies the first (OP_FIND_LAST: last) line matching pattern, without its
 * line feed. Returns its length + 1, 0 with ERR_NOT_FOUND, or -1. */
VEXA_API int VLIBFileGetLine(const char *path, const char *pattern, char *buf, int size, int flags);

/* 1 when key's value equals expected without regard to ASCII case, else 0. */
VEXA_API int VLIBFileCheckKeyValue(const char *path, const char *key, const char *expected);

/* Sets key to value: the first line holding the key is rewritten with format
 * (two "%s": the line's own key text, then value; null: "%s=%s\n"), later
 * lines with the key are dropped, a missing key is appended, a missing file
 * created. 1, or -1. */
VEXA_API int VLIBFileSetKeyValue(const char *path, const char *key, const char *value, const char *format);

/* Drops every line holding key. The number of lines removed, 0 with
 * ERR_NOT_FOUND, or -1. */
VEXA_API int VLIBFileRemoveKey(const char *path, const char *key);

/* Replaces the first (OP_FIND_LAST: last) line matching pattern by line, or
 * deletes it when line is null. A missing file is created. 1, 0 with
 * ERR_NOT_FOUND, or -1. */
VEXA_API int VLIBFileSetLine(const char *path, const char *pattern, const char *line, int flags);

/* Inserts line before the first (OP_FIND_LAST: last) line matching pattern,
 * after it with OP_ADD_AFTER. Without pattern: first line, or appended with
 * OP_ADD_AFTER. A missing file is created. 1, 0 with ERR_NOT_FOUND, or -1. */
VEXA_API int VLIBFileAddLine(const char *path, const char *pattern, const char *line, int flags);

/* Replaces every occurrence of old_text by new_text in every line, comments
 * included. The number of replacements, 0 with ERR_NOT_FOUND, or -1. */
VEXA_API int VLIBFileReplaceSubStr(const char *path, const char *old_text, const char *new_text);

/* Sets key in "/etc/vexainfo.conf" as key="value" under LK_VEXAINFO. 0, or -1. */
VEXA_API int VEXAINFOSetKeyValue(const char *key, const char *value);

/* 1 when line (a raw line; cut at its "=" by the test) holds key, else 0. */
VEXA_API int VLIBFileLineKeyMatch(char *line, const char *key);

/* 1 when the raw line matches pattern under flags, else 0. */
VEXA_API int VLIBFileLineMatch(const char *line, const char *pattern, int flags);

/* Removes the file; the result of unlink. */
VEXA_API int VLIBFileUnlink(const char *path);

#ifdef __cplusplus
}
#endif

#endif
