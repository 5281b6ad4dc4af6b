/*
 * Returns a pointer into the block, not a copy. A gap item reads as empty, and the pointer dies
 * when the block moves.
 */
#include "strlist/strlist_internal.hpp"
#include "vexa_private.h"

using namespace vexa::strlist;

extern "C" char *SzVLIBSzListGet(const VLIBSzList *pList, int idx) {
    if (!pList || idx < 0 || static_cast<uint32_t>(idx) >= pList->nItem) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    return ItemString(pList, static_cast<uint32_t>(idx));
}
