#include <cstring>

#include "vexa/support/raii.hpp"
#include "strlist/strlist_internal.hpp"
#include "vexa_private.h"

using namespace vexa::strlist;

extern "C" int VLIBSzListSet(PVLIBSzList *ppList, int idx, const char *sz) {
    if (!ppList || !*ppList || !sz || idx < 0 || static_cast<uint32_t>(idx) >= (*ppList)->nItem) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    PVLIBSzList list = *ppList;
    const auto index = static_cast<uint32_t>(idx);
    char* old = ItemString(list, index);
    const size_t len = std::strlen(sz);

    if (len <= std::strlen(old)) {
        // memmove: the new text may be a piece of an item of this very list,
        // even of this one, so it is read back from its new place below.
        std::memmove(old, sz, len + 1);
        sz = old;
    } else {
        vexa::HeapPtr<char> own_copy;
        if (list->cbFree < len + 1 && PointsInto(list, sz)) {
            own_copy.reset(strndup(sz, len));
            if (!own_copy) {
                VLIB_ERR(ERR_OUT_OF_MEMORY);
                return -1;
            }
            sz = own_copy.get();
        }
        if (!GrowToFit(ppList, len + 1)) {
            VLIB_ERR(ERR_OUT_OF_MEMORY);
            return -1;
        }
        list = *ppList;
        list->rgoffItem[index] = StoreString(list, sz, len);
        list->cbFree -= static_cast<uint32_t>(len + 1);
        sz = ItemString(list, index);
    }

    if (list->nSortMode == SZLIST_UNSORTED) return idx;
    SortItems(list);
    return list->nSortMode == SZLIST_SORTED ? VLIBSzListFind(list, sz) : VLIBSzListCaseFind(list, sz);
}
