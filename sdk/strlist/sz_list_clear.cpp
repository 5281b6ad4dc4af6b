/*
 * Empties the list in place, keeping its block size and sort mode; null gives null.
 */
#include "strlist/strlist_internal.hpp"

using namespace vexa::strlist;

extern "C" PVLIBSzList VLIBSzListClear(PVLIBSzList pList) {
    if (!pList) return nullptr;
    pList->nItem = 0;
    pList->cbFree = pList->cbSize - SZLIST_HEADER_SIZE;
    ResetStrings(pList);
    return pList;
}
