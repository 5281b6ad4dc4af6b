/*
 * Returns the index of an item equal to sz, or -1, using binary search when the list is sorted and
 * a scan when it is unsorted. Case-insensitive lists are refused.
 */
#include "strlist/strlist_internal.hpp"
#include "vexa_private.h"

using namespace vexa::strlist;

extern "C" int VLIBSzListFind(const VLIBSzList *pList, const char *sz) {
    if (!pList || !sz || pList->nSortMode == SZLIST_SORTED_NOCASE) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (pList->nSortMode == SZLIST_SORTED) {
        const SearchResult hit = BinarySearch(pList, sz);
        return hit.found ? static_cast<int>(hit.position) : -1;
    }
    return LinearFind(pList, sz, false);
}
