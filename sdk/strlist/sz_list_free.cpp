/*
 * Frees the block; after an expansion only the newest pointer may be passed.
 */
#include <cstdlib>

#include "vexa/strlist.h"

extern "C" void VLIBSzListFree(PVLIBSzList pList) { std::free(pList); }
