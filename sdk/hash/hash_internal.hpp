// Shared arithmetic of the string hash block. Offsets are relative to the
// block start, 0 meaning null; the helpers record no error codes, their
// public callers do.
#ifndef VEXA_HASH_INTERNAL_HPP
#define VEXA_HASH_INTERNAL_HPP

#include <cstddef>
#include <cstdint>

#include "vexa/hash.h"

namespace vexa::hash {

// Largest block a table may have: sizes travel as int through the library.
inline constexpr uint64_t kMaxBlockSize = 0x7FFFFFFF;
inline constexpr int64_t kNoBucket = -1;

inline char* Base(const VLIBSzHash* hash) { return reinterpret_cast<char*>(const_cast<VLIBSzHash*>(hash)); }

inline uint32_t AreaStart(uint32_t bucket_count) { return SZHASH_HEADER_SIZE + 8 * bucket_count; }

inline uint64_t BlockSize(uint64_t bucket_count, uint64_t area_size) {
    return SZHASH_HEADER_SIZE + 8 * bucket_count + area_size;
}

inline bool IsLive(const VLIBSzHashBucket& bucket) { return bucket.offKey != 0; }
inline bool IsEmpty(const VLIBSzHashBucket& bucket) { return bucket.offKey == 0 && bucket.offValue == 0; }

inline char* KeyOf(const VLIBSzHash* hash, const VLIBSzHashBucket& bucket) { return Base(hash) + bucket.offKey; }
inline char* ValueOf(const VLIBSzHash* hash, const VLIBSzHashBucket& bucket) { return Base(hash) + bucket.offValue; }

inline bool PointsInto(const VLIBSzHash* hash, const char* text) {
    const char* base = Base(hash);
    return text >= base && text < base + BlockSize(hash->nBucket, hash->cbArea);
}

// Sum of the key's little-endian 32-bit groups (the last one padded with
// zeros), modulo the bucket count.
[[nodiscard]] uint32_t BucketIndex(const char* key, uint32_t bucket_count);

// The bucket holding key, or kNoBucket.
[[nodiscard]] int64_t Lookup(const VLIBSzHash* hash, const char* key);

// The bucket a set of key must use: the one holding it, or a free one.
[[nodiscard]] int64_t FindSlot(const VLIBSzHash* hash, const char* key);

// Copies len bytes and a zero to the next free byte of the string area and
// returns their offset; the caller has made room.
[[nodiscard]] uint32_t StoreString(VLIBSzHash* hash, const char* text, size_t len);

// Makes sure more than n bytes of the string area are free and a quarter of
// the buckets are not live, replacing *hash by a larger table when needed.
// false when the larger table cannot be made (*hash is then unchanged).
[[nodiscard]] bool MakeRoom(PVLIBSzHash* hash, uint64_t n);

}  // namespace vexa::hash

#endif
