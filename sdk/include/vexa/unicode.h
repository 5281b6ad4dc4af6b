/* UTF-8 names compared and upper-cased in any script; code page conversion. */
#ifndef VEXA_UNICODE_H
#define VEXA_UNICODE_H

#ifdef __cplusplus
extern "C" {
#endif

/* -1, 0 or 1 as a is less than, equal to or greater than b without regard to
 * case; -2 when a text cannot be converted. */
int VLIBUnicodeUTF8StrCaseCmp(const char *a, const char *b);

#ifdef __cplusplus
}
#endif

#endif
