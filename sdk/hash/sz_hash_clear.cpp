#include "hash/hash_internal.hpp"

using namespace vexa::hash;

extern "C" PVLIBSzHash VLIBSzHashClear(PVLIBSzHash pHash) {
    if (!pHash) return nullptr;
    // Used buckets become removed buckets, as after a remove of every key.
    for (uint32_t i = 0; i < pHash->nBucket; ++i) pHash->rgBucket[i].offKey = 0;
    pHash->nEntry = 0;
    pHash->cbAreaFree = pHash->cbArea;
    pHash->offAreaNext = AreaStart(pHash->nBucket);
    return pHash;
}
