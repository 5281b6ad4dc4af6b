/* String hash tables: string keys to string values in one heap block.
 *
 * Block layout (every field 32-bit, native byte order):
 *   0  cbArea       size of the string area
 *   4  cbAreaFree   bytes of the string area not yet used
 *   8  nBucket      number of buckets (31 for a new table)
 *   12 nEntry       number of live entries
 *   16 offAreaNext  first free byte of the string area
 *   20 rgBucket     nBucket pairs (key, value)
 *   20 + 8 * nBucket: the string area, cbArea bytes
 *
 * offAreaNext and the bucket fields hold OFFSETS from the start of the block
 * (0 meaning null), never machine addresses: a 32-bit field cannot hold a
 * pointer on a 64-bit machine, and offsets keep the block the same on every
 * machine. Key 0 with value 0 is an empty bucket; key 0 with a value is a
 * removed bucket, passed over by lookups and reusable by later inserts.
 *
 * Operations that may replace the block with a larger one take the address
 * of the caller's pointer. Returned values point into the block and are valid
 * until the next change.
 */
#ifndef VEXA_HASH_H
#define VEXA_HASH_H

#include "vexa/export.h"

#include <stdint.h>
#include <stdio.h>

#include "vexa/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SZHASH_DEFAULT_BUCKETS 31
#define SZHASH_MIN_AREA        512
#define SZHASH_HEADER_SIZE     20

typedef struct _tag_VLIBSzHashBucket_ {
    uint32_t offKey;
    uint32_t offValue;
} VLIBSzHashBucket;

typedef struct _tag_VLIBSzHash_ {
    uint32_t cbArea;
    uint32_t cbAreaFree;
    uint32_t nBucket;
    uint32_t nEntry;
    uint32_t offAreaNext;
    VLIBSzHashBucket rgBucket[];
} VLIBSzHash, *PVLIBSzHash;

/* New table of 31 buckets and a string area of cbArea (at least 512) bytes. */
VEXA_API PVLIBSzHash VLIBSzHashAlloc(int cbArea);
/* New zeroed table with the given bucket count (at least 1) and area size. */
VEXA_API PVLIBSzHash VLIBSzHashAllocator(int nBucket, int cbArea);
VEXA_API void VLIBSzHashFree(PVLIBSzHash pHash);

/* Stores a copy of key and value; returns the bucket index, or -1. A key
 * holding "=", CR or LF is refused with ERR_BAD_PARAMETERS: it could never be
 * read back from a key-value file. */
VEXA_API int VLIBSzHashSetValue(PVLIBSzHash *ppHash, const char *szKey, const char *szValue);
/* The stored value, or null when absent. */
VEXA_API char *SzVLIBSzHashGetValue(const VLIBSzHash *pHash, const char *szKey);
/* Removes the key; returns the old value (still inside the block), or null. */
VEXA_API char *VLIBSzHashRemove(PVLIBSzHash pHash, const char *szKey);
/* Number of entries; with a list, pushes every key to it in bucket order. */
VEXA_API int VLIBSzHashEnumKey(const VLIBSzHash *pHash, PVLIBSzList *ppList);
/* Empties the table (the block keeps its size); returns it. */
VEXA_API PVLIBSzHash VLIBSzHashClear(PVLIBSzHash pHash);

/* Writes "[section]\n" (when given) and every entry in bucket order with the
 * line format (default "%s=%s\n"). Neither flushes nor closes. 0 or -1. */
VEXA_API int VLIBSzHash2File(FILE *fp, const char *szSection, const VLIBSzHash *pHash, const char *szFormat);
/* 1 when the format is a usable key-value line format, 0 otherwise. */
VEXA_API int VLIBKeyValueFormatCheck(const char *szFormat);

#ifdef __cplusplus
}
#endif

#endif
