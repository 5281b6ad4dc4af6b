/*
 * Makes a default-sized table, raising a small area to SZHASH_MIN_AREA.
 */
#include "vexa/hash.h"

extern "C" PVLIBSzHash VLIBSzHashAlloc(int cbArea) {
    return VLIBSzHashAllocator(SZHASH_DEFAULT_BUCKETS, cbArea < SZHASH_MIN_AREA ? SZHASH_MIN_AREA : cbArea);
}
