/*
 * Returns the key's value as a pointer into the table's own block, or null.
 */
#include "hash/hash_internal.hpp"

using namespace vexa::hash;

extern "C" char *SzVLIBSzHashGetValue(const VLIBSzHash *pHash, const char *szKey) {
    if (!pHash || !szKey) return nullptr;
    const int64_t bucket = Lookup(pHash, szKey);
    return bucket == kNoBucket ? nullptr : ValueOf(pHash, pHash->rgBucket[bucket]);
}
