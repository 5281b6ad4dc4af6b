/*
 * Returns the next non-empty field at *pszCursor as strsep would, or null once only delimiters
 * remain; ",,a" yields "a".
 */
#include <cstring>

#include "vexa/str.h"

extern "C" char *VLIBStrSepSkipEmpty(char **pszCursor, const char *szDelim) {
    if (!pszCursor || !*pszCursor || !**pszCursor || !szDelim) return nullptr;
    while (*pszCursor) {
        char* field = strsep(pszCursor, szDelim);
        if (*field) return field;
    }
    return nullptr;
}
