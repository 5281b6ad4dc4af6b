/*
 * Allocates a zeroed table block of header, nBucket buckets and cbArea area bytes.
 */
#include <cstdlib>

#include "hash/hash_internal.hpp"
#include "vexa_private.h"

using namespace vexa::hash;

extern "C" PVLIBSzHash VLIBSzHashAllocator(int nBucket, int cbArea) {
    // Without a bucket there is nothing to take the key modulo.
    if (nBucket < 1 || cbArea < 0) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    const uint64_t size = BlockSize(static_cast<uint64_t>(nBucket), static_cast<uint64_t>(cbArea));
    // calloc leaves every bucket empty; a block above kMaxBlockSize is reported as out of memory.
    auto* hash = size <= kMaxBlockSize ? static_cast<PVLIBSzHash>(std::calloc(1, size)) : nullptr;
    if (!hash) {
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    hash->cbArea = static_cast<uint32_t>(cbArea);
    hash->cbAreaFree = static_cast<uint32_t>(cbArea);
    hash->nBucket = static_cast<uint32_t>(nBucket);
    hash->nEntry = 0;
    // The string area begins after the bucket array, so offset 0 never names a stored string.
    hash->offAreaNext = AreaStart(hash->nBucket);
    return hash;
}
