#include "hash/hash_internal.hpp"

using namespace vexa::hash;

extern "C" char *VLIBSzHashRemove(PVLIBSzHash pHash, const char *szKey) {
    if (!pHash || !szKey) return nullptr;
    const int64_t bucket = Lookup(pHash, szKey);
    if (bucket == kNoBucket) return nullptr;
    // The value stays, marking the bucket as removed so that probes go past it.
    VLIBSzHashBucket& slot = pHash->rgBucket[bucket];
    slot.offKey = 0;
    pHash->nEntry -= 1;
    return ValueOf(pHash, slot);
}
