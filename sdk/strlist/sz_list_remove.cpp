/*
 * Removes the item at idx by shifting the later slots down and returns its string, which still
 * lies in the block.
 */
#include <cstring>

#include "strlist/strlist_internal.hpp"
#include "vexa_private.h"

using namespace vexa::strlist;

extern "C" char *SzVLIBSzListRemove(PVLIBSzList pList, int idx) {
    if (!pList || idx < 0 || static_cast<uint32_t>(idx) >= pList->nItem) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    const auto index = static_cast<uint32_t>(idx);
    // A gap index returns the empty string.
    char* removed = ItemString(pList, index);
    // The string bytes stay until the next expansion compacts the block.
    std::memmove(&pList->rgoffItem[index], &pList->rgoffItem[index + 1], 4 * (pList->nItem - index - 1));
    pList->nItem -= 1;
    pList->cbFree += 4;
    return removed;
}
