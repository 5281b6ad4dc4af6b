/*
 * Splits a copy of sz at every delimiter character with strsep and pushes each field onto *ppList,
 * returning the count or -1.
 */
#include <cstring>

#include "vexa/support/raii.hpp"
#include "vexa/str.h"
#include "vexa_private.h"

extern "C" int VLIBStrSep(const char *sz, const char *szDelim, PVLIBSzList *ppList) {
    if (!sz || !szDelim || !ppList || !*ppList) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    vexa::HeapPtr<char> copy(strdup(sz));
    if (!copy) {
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    int pushed = 0;
    // Consecutive delimiters give empty fields, and every field counts.
    for (char* cursor = copy.get(); cursor;) {
        // An empty sz still pushes one empty field. A failed push returns -1 and leaves the
        // earlier fields in the list.
        if (VLIBSzListPush(ppList, strsep(&cursor, szDelim)) < 0) return -1;
        ++pushed;
    }
    return pushed;
}
