/* String lists: one heap block holding header, item slots and string bytes.
 *
 * Block layout (every field 32-bit, native byte order):
 *   0  cbSize     total size of the block in bytes (at least 512)
 *   4  nItem      number of items
 *   8  cbFree     bytes free between the end of the item slots and offStrTop
 *   12 nSortMode  SZLIST_UNSORTED, SZLIST_SORTED or SZLIST_SORTED_NOCASE
 *   16 offStrTop  lowest string byte in use; strings grow down from the end
 *   20 offEmpty   the block's last byte, always 0: the shared empty string
 *   24 rgoffItem  nItem slots, each locating the item's string
 *
 * The string top, the empty slot and every item slot hold OFFSETS from the
 * start of the block, never machine addresses. A 32-bit field cannot hold a
 * pointer on a 64-bit machine, and with offsets the block has the same bytes
 * on every machine: it can be copied with one memcpy, and the record that
 * VEXAListDBPack makes for the record store (where these three kinds of field
 * are offsets) is a byte-for-byte copy of the live block. Read items with
 * SzVLIBSzListGet, or add an offset to the block's address yourself.
 *
 * The creator may set nSortMode directly after PslVLIBSzListAlloc; no other
 * field is for callers to write. Functions that may move the list to a bigger
 * block take the address of the caller's pointer and update it. Strings
 * returned by the getters and removers point into the block and are valid
 * until the next change that may move it.
 */
#ifndef VEXA_STRLIST_H
#define VEXA_STRLIST_H

#include "vexa/export.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SZLIST_UNSORTED      0
#define SZLIST_SORTED        1  /* byte order, as strcmp */
#define SZLIST_SORTED_NOCASE 16 /* the order of VLIBUnicodeUTF8StrCaseCmp */

#define SZLIST_MIN_SIZE   512
#define SZLIST_HEADER_SIZE 24

typedef struct _tag_VLIBSzList_ {
    uint32_t cbSize;
    uint32_t nItem;
    uint32_t cbFree;
    uint32_t nSortMode;
    uint32_t offStrTop;
    uint32_t offEmpty;
    uint32_t rgoffItem[];
} VLIBSzList, *PVLIBSzList;

/* New empty unsorted list of cbWanted bytes (raised to 512); null with ERR_OUT_OF_MEMORY. */
VEXA_API PVLIBSzList PslVLIBSzListAlloc(int cbWanted);
VEXA_API void VLIBSzListFree(PVLIBSzList pList);
/* Empties the list, keeping its size and sort mode; returns it (null for null). */
VEXA_API PVLIBSzList VLIBSzListClear(PVLIBSzList pList);

/* Store a copy of sz; return the index it got, or -1. Sorted lists ignore the
 * index and keep their order; an index beyond the end of an unsorted list
 * fills the items between with empty gap items. */
VEXA_API int VLIBSzListInsert(PVLIBSzList *ppList, int idx, const char *sz);
VEXA_API int VLIBSzListPush(PVLIBSzList *ppList, const char *sz);
VEXA_API int VLIBSzListInsertFirst(PVLIBSzList *ppList, const char *sz);

/* The item's string, or null with ERR_BAD_PARAMETERS. */
VEXA_API char *SzVLIBSzListGet(const VLIBSzList *pList, int idx);
/* Replace item idx; returns the index the new string has afterwards, or -1. */
VEXA_API int VLIBSzListSet(PVLIBSzList *ppList, int idx, const char *sz);
/* Take an item out; returns its string (still inside the block), or null. */
VEXA_API char *SzVLIBSzListRemove(PVLIBSzList pList, int idx);
VEXA_API char *SzVLIBSzListShift(PVLIBSzList pList);
VEXA_API char *SzVLIBSzListPop(PVLIBSzList pList);

/* Index of an equal item, or -1 (no error code when absent). */
VEXA_API int VLIBSzListFind(const VLIBSzList *pList, const char *sz);
VEXA_API int VLIBSzListCaseFind(const VLIBSzList *pList, const char *sz);

/* A block of twice the size with the same items, compacted; the old block is
 * freed. Null with ERR_OUT_OF_MEMORY, the old block then left as it was. */
VEXA_API PVLIBSzList VLIBSzListExpand(PVLIBSzList pList);

/* Record for the record store: exactly cbSize bytes (cbSize must be the
 * list's own size). Free it with free(). */
VEXA_API void *VEXAListDBPack(const VLIBSzList *pList, int cbSize);
/* A new list from a record, after checking every field against its length. */
VEXA_API PVLIBSzList VEXAListDBUnpack(const void *pRecord, int cbRecord);

#ifdef __cplusplus
}
#endif

#endif
