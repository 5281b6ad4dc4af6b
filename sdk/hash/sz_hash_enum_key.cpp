/*
 * Counts the live keys of a table, pushing each onto *ppList when ppList is given.
 */
#include "hash/hash_internal.hpp"
#include "vexa_private.h"

using namespace vexa::hash;

extern "C" int VLIBSzHashEnumKey(const VLIBSzHash *pHash, PVLIBSzList *ppList) {
    if (!pHash) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (pHash->nEntry == 0) return 0;
    int count = 0;
    for (uint32_t i = 0; i < pHash->nBucket; ++i) {
        const VLIBSzHashBucket& bucket = pHash->rgBucket[i];
        if (!IsLive(bucket)) continue;
        ++count;
        // A push failure returns -1, leaving the keys already pushed in the list.
        if (ppList && VLIBSzListPush(ppList, KeyOf(pHash, bucket)) < 0) return -1;
    }
    return count;
}
