/*
 * Allocates an empty, unsorted list block of cbWanted bytes, raised to SZLIST_MIN_SIZE when
 * smaller or negative. Everything after the header counts as free.
 */
#include <cstdlib>

#include "strlist/strlist_internal.hpp"
#include "vexa_private.h"

using namespace vexa::strlist;

extern "C" PVLIBSzList PslVLIBSzListAlloc(int cbWanted) {
    const uint32_t size = cbWanted < SZLIST_MIN_SIZE ? SZLIST_MIN_SIZE : static_cast<uint32_t>(cbWanted);
    // Zeroed, so that a packed record never carries stale heap bytes.
    auto* list = static_cast<PVLIBSzList>(std::calloc(1, size));
    if (!list) {
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    list->cbSize = size;
    list->nItem = 0;
    list->cbFree = size - SZLIST_HEADER_SIZE;
    list->nSortMode = SZLIST_UNSORTED;
    ResetStrings(list);
    return list;
}
