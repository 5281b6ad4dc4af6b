/* UTF-8 names compared and upper-cased in any script; code page conversion. */
#ifndef VEXA_UNICODE_H
#define VEXA_UNICODE_H

#include "vexa/export.h"

#ifndef __cplusplus
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One UTF-16 code unit, the same type as ICU's UChar in C and in C++. */
#ifdef __cplusplus
typedef char16_t VLIBUTF16Unit;
#else
typedef uint16_t VLIBUTF16Unit;
#endif

struct UCollator;
struct UConverter;

/* Code page indexes of VLIBUnicodeOpenConvertor. */
#define CODEPAGE_UTF8 0
#define CODEPAGE_UTF16 1
#define CODEPAGE_MAX_INDEX 33

/* Kinds of VEXACodepageGet and VLIBCodepageValueParse: the Windows code page,
 * the DOS code page, the Macintosh code page, the media service's code page. */
#define CODEPAGE_KIND_WINDOWS 1
#define CODEPAGE_KIND_DOS 2
#define CODEPAGE_KIND_MAC 3
#define CODEPAGE_KIND_MEDIASERVICE 4

/* Upper-cases UTF-8 text into buf (size bytes). Returns the length in bytes of
 * the upper-case form whether or not it fits: when it does not fit below size,
 * buf receives the empty string, so a caller compares the result with its
 * size. buf may be null with size 0 to measure. -1 on failure. */
VEXA_API int VLIBUnicodeUTF8StrUpper(const char *text, char *buf, int size);

/* -1, 0 or 1 as a is less than, equal to or greater than b without regard to
 * case; -2 when a text cannot be converted. */
VEXA_API int VLIBUnicodeUTF8StrCaseCmp(const char *a, const char *b);

/* Upper-cases zero-terminated UTF-16 text into the heap buffer *dest of
 * capacity code units, growing it with realloc when the result needs more.
 * Returns the length of the result in code units (zero-terminated), or -1. */
VEXA_API int VLIBUnicodeUTF16StrUpper(const VLIBUTF16Unit *text, VLIBUTF16Unit **dest, int capacity);

/* Number of code points of UTF-8 text, or -1. */
VEXA_API int VLIBUnicodeUTF8StrCountChar(const char *text);

/* The process-wide collator of the library's locale, opened once; null on failure. */
VEXA_API struct UCollator *VLIBUnicodeOpenCollator(void);

/* Stores the library's locale name in *locale. checked points at the caller's
 * own "already checked" flag, or is null for the library's. Returns 1, or -1
 * when the name is not one the library accepts. */
VEXA_API int VLIBUnicodeGetLocale(int *checked, const char **locale);

/* The converter of a code page index (0 to CODEPAGE_MAX_INDEX), opened once
 * per process; null on failure. */
VEXA_API struct UConverter *VLIBUnicodeOpenConvertor(int index);

/* Converts UTF-8 text to the code page of index into buf (size bytes), with
 * the same result rules as VLIBUnicodeUTF8StrUpper. */
VEXA_API int VLIBUnicodeStrUTF8ToCP(int index, const char *text, char *buf, int size);

/* Stores in *index the code page index of the kind for the language set in the
 * system settings. Returns 0, or -1. */
VEXA_API int VEXACodepageGet(int kind, int *index);

/* The code page index of the kind for a language code ("enu", "ger" ...), or -1. */
VEXA_API int VLIBCodepageValueParse(int kind, const char *code);

#ifdef __cplusplus
}
#endif

#endif
