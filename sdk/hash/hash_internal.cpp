/*
 * Keeps a string hash in one heap block: header, bucket array, then a string area where keys and
 * values are appended. BucketIndex gives the start bucket, Lookup and FindSlot probe linearly from
 * it, StoreString appends text, and MakeRoom swaps in a larger rebuilt block when the area or the
 * free buckets run short. A bucket with both offsets zero is empty and ends a probe; one with only
 * offKey zero is removed and is probed past.
 */
#include "hash/hash_internal.hpp"

#include <cstdlib>
#include <cstring>

namespace vexa::hash {

uint32_t BucketIndex(const char* key, uint32_t bucket_count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(key);
    const size_t length = std::strlen(key);
    uint32_t sum = 0;
    // Example: a key of 5 bytes gives two groups, bytes 0 to 3 and byte 4 alone; the sum wraps
    // modulo 2^32. A bucket count of 0 would divide by zero.
    for (size_t i = 0; i < length; i += 4) {
        uint32_t group = 0;
        for (size_t k = 0; k < 4 && i + k < length; ++k) group |= static_cast<uint32_t>(bytes[i + k]) << (8 * k);
        sum += group;
    }
    return sum % bucket_count;
}

int64_t Lookup(const VLIBSzHash* hash, const char* key) {
    const uint32_t count = hash->nBucket;
    const uint32_t start = BucketIndex(key, count);
    const VLIBSzHashBucket* buckets = hash->rgBucket;
    if (IsEmpty(buckets[start])) return kNoBucket;
    if (IsLive(buckets[start]) && std::strcmp(KeyOf(hash, buckets[start]), key) == 0) return start;
    // Visits each other bucket once, so a table with no empty bucket and no match ends at
    // kNoBucket.
    for (uint32_t i = (start + 1) % count; i != start; i = (i + 1) % count) {
        if (IsEmpty(buckets[i])) return kNoBucket;
        if (IsLive(buckets[i]) && std::strcmp(KeyOf(hash, buckets[i]), key) == 0) return i;
    }
    return kNoBucket;
}

int64_t FindSlot(const VLIBSzHash* hash, const char* key) {
    const uint32_t count = hash->nBucket;
    const uint32_t start = BucketIndex(key, count);
    const VLIBSzHashBucket* buckets = hash->rgBucket;
    if (IsEmpty(buckets[start])) return start;
    if (IsLive(buckets[start]) && std::strcmp(KeyOf(hash, buckets[start]), key) == 0) return start;
    // The first removed bucket seen is reused, but probing goes on to the next empty bucket to be
    // sure the key is not live further along.
    int64_t remembered = kNoBucket;
    for (uint32_t i = (start + 1) % count; i != start; i = (i + 1) % count) {
        if (IsLive(buckets[i])) {
            if (std::strcmp(KeyOf(hash, buckets[i]), key) == 0) return i;
            continue;
        }
        if (remembered == kNoBucket) remembered = i;
        if (IsEmpty(buckets[i])) return remembered;
    }
    // A removed start bucket is taken only when no other bucket is free, as
    // happens in a table of a single bucket.
    if (remembered == kNoBucket && !IsLive(buckets[start])) return start;
    return remembered;
}

uint32_t StoreString(VLIBSzHash* hash, const char* text, size_t len) {
    const uint32_t offset = hash->offAreaNext;
    char* dest = Base(hash) + offset;
    std::memcpy(dest, text, len);
    dest[len] = '\0';
    hash->offAreaNext += static_cast<uint32_t>(len + 1);
    hash->cbAreaFree -= static_cast<uint32_t>(len + 1);
    return offset;
}

namespace {

uint64_t GrownBucketCount(uint32_t count) {
    // 4n - 5 keeps the counts of the system's tables (31, 119, 471 ...); a
    // single bucket would shrink by that rule.
    return count > 1 ? 4ull * count - 5 : 4;
}

PVLIBSzHash Rebuild(PVLIBSzHash old, uint64_t bucket_count, uint64_t area_size) {
    if (BlockSize(bucket_count, area_size) > kMaxBlockSize) return nullptr;
    PVLIBSzHash fresh = VLIBSzHashAllocator(static_cast<int>(bucket_count), static_cast<int>(area_size));
    if (!fresh) return nullptr;
    // Only live buckets are copied, so removed keys and the text of replaced values are dropped.
    // The old block is freed only after success, so on failure it stays in use.
    for (uint32_t i = 0; i < old->nBucket; ++i) {
        const VLIBSzHashBucket& bucket = old->rgBucket[i];
        if (!IsLive(bucket)) continue;
        const char* key = KeyOf(old, bucket);
        const char* value = ValueOf(old, bucket);
        VLIBSzHashBucket& slot = fresh->rgBucket[FindSlot(fresh, key)];
        slot.offKey = StoreString(fresh, key, std::strlen(key));
        slot.offValue = StoreString(fresh, value, std::strlen(value));
        fresh->nEntry += 1;
    }
    std::free(old);
    return fresh;
}

}  // namespace

bool MakeRoom(PVLIBSzHash* hash, uint64_t n) {
    const VLIBSzHash* table = *hash;
    const uint32_t buckets = table->nBucket;
    const uint32_t entries = table->nEntry;
    // The share of buckets not live: 31 buckets holding 24 entries give 7/31, about 0.23, so the
    // table grows to 119 buckets.
    const float ratio = static_cast<float>(buckets - entries) / static_cast<float>(buckets);
    const bool crowded = ratio < 0.25f;
    const uint64_t bucket_count = crowded ? GrownBucketCount(buckets) : buckets;

    uint64_t area_size = table->cbArea;
    if (table->cbAreaFree > n) {
        if (!crowded) return true;
    } else {
        // The area grows by the average area bytes per entry times the buckets not live, plus n.
        // Example: cbArea 1000, 10 entries, 31 buckets, n 50 give 1000 + 100 * 21 + 50 = 3150.
        const uint64_t average =
            entries ? static_cast<uint64_t>(static_cast<float>(table->cbArea) / static_cast<float>(entries)) : n;
        area_size = table->cbArea + average * (buckets - entries) + n;
    }
    PVLIBSzHash fresh = Rebuild(*hash, bucket_count, area_size);
    if (!fresh) return false;
    *hash = fresh;
    return true;
}

}  // namespace vexa::hash
