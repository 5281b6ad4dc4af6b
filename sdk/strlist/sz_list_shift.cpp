/*
 * Removes and returns the first item, or null with an error for an empty list.
 */
#include "vexa/strlist.h"

extern "C" char *SzVLIBSzListShift(PVLIBSzList pList) { return SzVLIBSzListRemove(pList, 0); }
