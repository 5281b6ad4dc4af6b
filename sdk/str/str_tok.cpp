/*
 * Pushes onto *ppList the non-empty fields of a copy of sz between delimiter characters and
 * returns the count. For example, "a,,b" gives 2 and an empty sz gives 0.
 */
#include <cstring>

#include "vexa/support/raii.hpp"
#include "vexa/str.h"
#include "vexa_private.h"

extern "C" int VLIBStrTok(const char *sz, const char *szDelim, PVLIBSzList *ppList) {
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
    char* cursor = copy.get();
    while (const char* token = VLIBStrSepSkipEmpty(&cursor, szDelim)) {
        if (VLIBSzListPush(ppList, token) < 0) return -1;
        ++pushed;
    }
    return pushed;
}
