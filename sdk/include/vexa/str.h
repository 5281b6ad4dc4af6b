/* String and buffer helpers: trimming, splitting into string lists, joining,
 * one-shot substitution, colon escaping, growable caller buffers, Base64. */
#ifndef VEXA_STR_H
#define VEXA_STR_H

#include "vexa/export.h"

#include <stddef.h>

#include "vexa/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Drops leading and trailing space, tab, LF and CR, then one pair of
 * surrounding double quotes. szOut null or szIn: in place; otherwise szOut
 * receives the result and must hold strlen(szIn) + 1 bytes. Returns the
 * length, or -1. */
VEXA_API int VLIBStrTrimSpace(char *szIn, char *szOut);

/* Splits at every delimiter byte, keeping empty fields; pushes each to the
 * list. Returns the number of fields pushed, or -1. */
VEXA_API int VLIBStrSep(const char *sz, const char *szDelim, PVLIBSzList *ppList);
/* Next non-empty field of *pszCursor (modified in place), or null. */
VEXA_API char *VLIBStrSepSkipEmpty(char **pszCursor, const char *szDelim);
/* Like VLIBStrSep without the empty fields. */
VEXA_API int VLIBStrTok(const char *sz, const char *szDelim, PVLIBSzList *ppList);
/* "key = value": pushes the trimmed key, then the trimmed value; 0 or -1. */
VEXA_API int VLIBStrSepPair(const char *sz, PVLIBSzList *ppList);

/* Joins the non-null entries of rgsz with szSep into the caller's growable
 * buffer (*pszOut of *pcbOut bytes, allocated or grown as needed). 0 or -1. */
VEXA_API int VLIBStrJoin(const char *const *rgsz, int cEntries, const char *szSep, char **pszOut, int *pcbOut);

/* Replaces the first szOld by szNew, into szOut or (szOut null) in place; cbBuf
 * is the size of the buffer written. 1 replaced, 0 absent, -1 error. */
VEXA_API int VLIBStrReplace(char *sz, const char *szOld, const char *szNew, char *szOut, size_t cbBuf);

/* ":" <-> ";," and ";" <-> ";;". Output must not be the input. Length or -1. */
VEXA_API int VLIBStrEncodeColon(const char *szIn, char *szOut, size_t cbOut);
VEXA_API int VLIBStrDecodeColon(const char *szIn, char *szOut, size_t cbOut);

/* Makes *ppData (of *pcbAlloc bytes) at least cbNeed bytes long. A new buffer
 * is zero-filled; a grown one keeps its bytes, and is released (pointer set to
 * null) when growing fails. 0 or -1. */
VEXA_API int VEXACheckAndRealloc(void **ppData, int *pcbAlloc, int cbNeed);

/* Base64 of cb bytes in the library's static 2048-byte buffer, overwritten by
 * every call; a zero byte at the start of a 3-byte group ends the input. Null
 * for null input, and with ERR_BUFFER_TOO_SMALL when the text would not fit. */
VEXA_API char *SzBase64EncodeOneLine(const unsigned char *pb, size_t cb);
/* Decodes cch characters into pbOut; *pcbOut is its capacity on entry and the
 * number of bytes written on return. 1 when the whole text decoded, else 0. */
VEXA_API int VLIBBase64Decode(const char *sz, size_t cch, unsigned char *pbOut, size_t *pcbOut);

#ifdef __cplusplus
}
#endif

#endif
