#include "vexa/strlist.h"

extern "C" char *SzVLIBSzListPop(PVLIBSzList pList) {
    // An empty list gives index -1, which the remover refuses.
    return SzVLIBSzListRemove(pList, pList ? static_cast<int>(pList->nItem) - 1 : -1);
}
