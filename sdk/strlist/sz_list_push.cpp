#include "vexa/strlist.h"

extern "C" int VLIBSzListPush(PVLIBSzList *ppList, const char *sz) {
    // A sorted list ignores the index; an unsorted one appends after its last item.
    const int count = ppList && *ppList ? static_cast<int>((*ppList)->nItem) : 0;
    return VLIBSzListInsert(ppList, count, sz);
}
