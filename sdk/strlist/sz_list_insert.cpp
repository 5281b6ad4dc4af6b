/*
 * Stores sz in the list block and puts its offset at idx in an unsorted list, or at its sorted
 * place in a sorted one, where idx is ignored. Returns the position used, or -1.
 */
#include <cstdlib>
#include <cstring>

#include "vexa/support/raii.hpp"
#include "strlist/strlist_internal.hpp"
#include "vexa_private.h"

using namespace vexa::strlist;

extern "C" int VLIBSzListInsert(PVLIBSzList *ppList, int idx, const char *sz) {
    if (!ppList || !*ppList || !sz || idx < 0) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    PVLIBSzList list = *ppList;
    uint64_t position = static_cast<uint64_t>(idx);
    // When an equal item exists, its index is used, so the new copy goes just before it.
    if (list->nSortMode != SZLIST_UNSORTED) position = BinarySearch(list, sz).position;

    const size_t len = std::strlen(sz);
    // Appending beyond the end also pays for the gap items before the new one.
    const uint64_t slots = position < list->nItem ? 1 : position - list->nItem + 1;
    const uint64_t needed = len + 1 + 4 * slots;

    vexa::HeapPtr<char> own_copy;
    if (list->cbFree < needed && PointsInto(list, sz)) {
        own_copy.reset(strndup(sz, len));
        if (!own_copy) {
            VLIB_ERR(ERR_OUT_OF_MEMORY);
            return -1;
        }
        sz = own_copy.get();
    }
    if (!GrowToFit(ppList, needed)) {
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    list = *ppList;

    const uint32_t offset = StoreString(list, sz, len);
    uint32_t* slot = list->rgoffItem;
    if (position < list->nItem) {
        // Later slots move up one place to open the slot at position.
        std::memmove(&slot[position + 1], &slot[position], 4 * (list->nItem - position));
        list->nItem += 1;
    } else {
        for (uint64_t i = list->nItem; i < position; ++i) slot[i] = list->offEmpty;
        list->nItem = static_cast<uint32_t>(position + 1);
    }
    slot[position] = offset;
    list->cbFree -= static_cast<uint32_t>(needed);
    return static_cast<int>(position);
}
