/*
 * Frees the whole table block, its keys and values included.
 */
#include <cstdlib>

#include "vexa/hash.h"

extern "C" void VLIBSzHashFree(PVLIBSzHash pHash) { std::free(pHash); }
