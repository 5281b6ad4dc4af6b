// Shared arithmetic of the string list block. Offsets are relative to the
// block start; the helpers here record no error codes, their public callers do.
#ifndef VEXA_STRLIST_INTERNAL_HPP
#define VEXA_STRLIST_INTERNAL_HPP

#include <cstddef>
#include <cstdint>

#include "vexa/strlist.h"

namespace vexa::strlist {

// Largest block a list may have: sizes travel as int through the library.
inline constexpr uint64_t kMaxBlockSize = 0x7FFFFFFF;

inline char* Base(const VLIBSzList* list) {
    return reinterpret_cast<char*>(const_cast<VLIBSzList*>(list));
}

inline char* ItemString(const VLIBSzList* list, uint32_t index) {
    return Base(list) + list->rgoffItem[index];
}

inline bool IsGap(const VLIBSzList* list, uint32_t index) {
    return list->rgoffItem[index] == list->offEmpty;
}

inline bool IsSortMode(uint32_t mode) {
    return mode == SZLIST_UNSORTED || mode == SZLIST_SORTED || mode == SZLIST_SORTED_NOCASE;
}

// True when text lies inside the block, as a string taken from the list
// itself does: such a text must be copied before the block may move.
inline bool PointsInto(const VLIBSzList* list, const char* text) {
    const char* base = Base(list);
    return text >= base && text < base + list->cbSize;
}

// Sets up an empty string area in a block whose size field is already set.
void ResetStrings(VLIBSzList* list);

// Copies len bytes of text and a zero below the string top; returns the
// string's offset. The caller has checked that cbFree covers it and adjusts
// cbFree itself.
[[nodiscard]] uint32_t StoreString(VLIBSzList* list, const char* text, size_t len);

// Bytes the live strings would take after compaction (gap items take none).
[[nodiscard]] uint64_t LiveStringBytes(const VLIBSzList* list);

// Grows *list by doubling until at least `needed` bytes are free. Refuses up
// front, touching nothing, when no block within kMaxBlockSize could hold them.
// false when it cannot (the list stays valid, possibly already grown).
[[nodiscard]] bool GrowToFit(PVLIBSzList* list, uint64_t needed);

// -1, 0 or 1 in the list's order; -2 when the case-insensitive comparison
// cannot convert a text.
[[nodiscard]] int Compare(uint32_t sort_mode, const char* a, const char* b);

struct SearchResult {
    uint32_t position;  // the equal item, or the insertion point
    bool found;
};
// Binary search over a sorted list in its own order.
[[nodiscard]] SearchResult BinarySearch(const VLIBSzList* list, const char* text);

// Index of the first equal item of an unsorted list, gaps skipped, or -1.
[[nodiscard]] int LinearFind(const VLIBSzList* list, const char* text, bool ignore_case);

// Puts the item slots in the list's order. A heap sort: in place, no
// allocation, and it stays inside the array even when a comparison reports a
// conversion failure.
void SortItems(VLIBSzList* list);

}  // namespace vexa::strlist

#endif
