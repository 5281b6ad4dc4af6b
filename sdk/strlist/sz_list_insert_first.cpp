/*
 * Inserts sz at index 0, which a sorted list ignores in favour of its order.
 */
#include "vexa/strlist.h"

extern "C" int VLIBSzListInsertFirst(PVLIBSzList *ppList, const char *sz) { return VLIBSzListInsert(ppList, 0, sz); }
