/*
 * Replaces the list block with a zeroed one of twice the size, copying the item slots and only the
 * live strings, then frees the old block. On failure the old block is left untouched and null is
 * returned.
 */
#include <cstdlib>
#include <cstring>

#include "strlist/strlist_internal.hpp"
#include "vexa_private.h"

using namespace vexa::strlist;

extern "C" PVLIBSzList VLIBSzListExpand(PVLIBSzList pList) {
    if (!pList) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    const uint64_t size = 2ull * pList->cbSize;
    auto* grown = size <= kMaxBlockSize ? static_cast<PVLIBSzList>(std::calloc(1, size)) : nullptr;
    if (!grown) {
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    grown->cbSize = static_cast<uint32_t>(size);
    grown->nItem = pList->nItem;
    grown->nSortMode = pList->nSortMode;
    ResetStrings(grown);
    // Storing every live string anew also drops the bytes that set and remove
    // left behind.
    for (uint32_t i = 0; i < pList->nItem; ++i) {
        if (IsGap(pList, i)) {
            grown->rgoffItem[i] = grown->offEmpty;
        } else {
            const char* text = ItemString(pList, i);
            grown->rgoffItem[i] = StoreString(grown, text, std::strlen(text));
        }
    }
    grown->cbFree = grown->offStrTop - SZLIST_HEADER_SIZE - 4 * grown->nItem;
    // Every pointer into the old block, including strings from Get or Remove, is invalid after
    // this.
    std::free(pList);
    return grown;
}
