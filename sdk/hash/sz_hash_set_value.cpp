#include <cstring>

#include "hash/hash_internal.hpp"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

using namespace vexa::hash;

namespace {

// A key that holds "=" or a line break could never be read back from a
// key-value file.
bool IsStorableKey(const char* key) { return std::strpbrk(key, "=\r\n") == nullptr; }

// Text taken from the table itself would be freed by a rebuild while still
// being read: such text is copied first.
bool Detach(const VLIBSzHash* hash, const char*& text, vexa::HeapPtr<char>& copy) {
    if (!PointsInto(hash, text)) return true;
    copy.reset(strdup(text));
    text = copy.get();
    return copy != nullptr;
}

}  // namespace

extern "C" int VLIBSzHashSetValue(PVLIBSzHash *ppHash, const char *szKey, const char *szValue) {
    if (!ppHash || !*ppHash || !szKey || !szValue) return -1;
    if (!IsStorableKey(szKey)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    PVLIBSzHash hash = *ppHash;
    int64_t slot = FindSlot(hash, szKey);
    const size_t key_length = std::strlen(szKey);
    const size_t value_length = std::strlen(szValue);
    const bool replace = slot != kNoBucket && IsLive(hash->rgBucket[slot]);

    if (replace) {
        char* stored = ValueOf(hash, hash->rgBucket[slot]);
        if (value_length <= std::strlen(stored)) {
            std::memmove(stored, szValue, value_length + 1);
            return static_cast<int>(slot);
        }
    }

    vexa::HeapPtr<char> key_copy;
    vexa::HeapPtr<char> value_copy;
    if (!Detach(hash, szKey, key_copy) || !Detach(hash, szValue, value_copy)) {
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    const uint64_t needed = replace ? value_length + 1 : key_length + value_length + 2;
    if (!MakeRoom(ppHash, needed)) {
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    if (*ppHash != hash) {
        hash = *ppHash;
        slot = FindSlot(hash, szKey);
    }
    if (slot == kNoBucket) {  // cannot happen while a quarter of the buckets stays free
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }

    VLIBSzHashBucket& bucket = hash->rgBucket[slot];
    if (!replace) {
        bucket.offKey = StoreString(hash, szKey, key_length);
        hash->nEntry += 1;
    }
    bucket.offValue = StoreString(hash, szValue, value_length);
    return static_cast<int>(slot);
}
