/*
 * Implements the block operations that the string list functions share. Item offset slots grow up
 * from the header while strings are stored down from the block end, and cbFree counts the bytes
 * between them. GrowToFit gets more room only through VLIBSzListExpand. Compare supplies the order
 * that BinarySearch and the ItemHeap behind SortItems follow, and sorting moves only offsets,
 * never string bytes.
 */
#include "strlist/strlist_internal.hpp"

#include <cstring>
#include <utility>

#include "vexa/unicode.h"

namespace vexa::strlist {

void ResetStrings(VLIBSzList* list) {
    list->offStrTop = list->cbSize;
    list->offEmpty = list->cbSize - 1;
    // The first string stored later ends on this same byte with its terminator, so the byte stays
    // zero. Gap items point here and read as the empty string.
    Base(list)[list->offEmpty] = '\0';
}

uint32_t StoreString(VLIBSzList* list, const char* text, size_t len) {
    // For a 256-byte block with its top at 256, storing "abc" moves the top to 252.
    list->offStrTop -= static_cast<uint32_t>(len + 1);
    char* dest = Base(list) + list->offStrTop;
    std::memcpy(dest, text, len);
    dest[len] = '\0';
    return list->offStrTop;
}

uint64_t LiveStringBytes(const VLIBSzList* list) {
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < list->nItem; ++i)
        if (!IsGap(list, i)) bytes += std::strlen(ItemString(list, i)) + 1;
    return bytes;
}

bool GrowToFit(PVLIBSzList* list, uint64_t needed) {
    if ((*list)->cbFree >= needed) return true;
    const uint64_t required = SZLIST_HEADER_SIZE + 4ull * (*list)->nItem + LiveStringBytes(*list) + needed;
    uint64_t size = (*list)->cbSize;
    // The block is doubled on paper first, at least once because the block must be replaced. A
    // list that no block within kMaxBlockSize could hold is refused before any expansion, and the
    // loop below then reaches the same size.
    do {
        size *= 2;
        if (size > kMaxBlockSize) return false;
    } while (size < required);
    while ((*list)->cbFree < needed) {
        PVLIBSzList grown = VLIBSzListExpand(*list);
        if (!grown) return false;
        *list = grown;
    }
    return true;
}

int Compare(uint32_t sort_mode, const char* a, const char* b) {
    if (sort_mode == SZLIST_SORTED_NOCASE) return VLIBUnicodeUTF8StrCaseCmp(a, b);
    const int order = std::strcmp(a, b);
    // The result is normalized to -1, 0 or 1 so that a raw strcmp result of -2 is never taken for
    // a conversion failure.
    return (order > 0) - (order < 0);
}

SearchResult BinarySearch(const VLIBSzList* list, const char* text) {
    int64_t low = 0;
    // Bounds are signed because on an empty list high starts at -1, and nothing may wrap.
    int64_t high = static_cast<int64_t>(list->nItem) - 1;
    while (low <= high) {
        const int64_t mid = (low + high) / 2;
        const int order = Compare(list->nSortMode, text, ItemString(list, static_cast<uint32_t>(mid)));
        if (order == -2) break;
        if (order < 0)
            high = mid - 1;
        else if (order > 0)
            low = mid + 1;
        else
            return {static_cast<uint32_t>(mid), true};
    }
    // For items "a", "c", "e" and text "d", the search ends with low at 2, the insertion point. A
    // failed comparison also ends here, with found false.
    return {static_cast<uint32_t>(low), false};
}

int LinearFind(const VLIBSzList* list, const char* text, bool ignore_case) {
    for (uint32_t i = 0; i < list->nItem; ++i) {
        if (IsGap(list, i)) continue;
        const char* item = ItemString(list, i);
        const bool equal = ignore_case ? VLIBUnicodeUTF8StrCaseCmp(text, item) == 0 : std::strcmp(text, item) == 0;
        if (equal) return static_cast<int>(i);
    }
    return -1;
}

namespace {

class ItemHeap {
public:
    explicit ItemHeap(VLIBSzList* list) : list_(list), slots_(list->rgoffItem) {}

    void Sort() {
        const size_t count = list_->nItem;
        for (size_t root = count / 2; root-- > 0;) SiftDown(root, count);
        for (size_t end = count; end-- > 1;) {
            std::swap(slots_[0], slots_[end]);
            SiftDown(0, end);
        }
    }

private:
    bool Less(size_t a, size_t b) const {
        const char* base = Base(list_);
        return Compare(list_->nSortMode, base + slots_[a], base + slots_[b]) < 0;
    }

    void SiftDown(size_t root, size_t end) {
        for (;;) {
            size_t largest = root;
            const size_t left = 2 * root + 1;
            const size_t right = left + 1;
            if (left < end && Less(largest, left)) largest = left;
            if (right < end && Less(largest, right)) largest = right;
            if (largest == root) return;
            std::swap(slots_[root], slots_[largest]);
            root = largest;
        }
    }

    VLIBSzList* list_;
    uint32_t* slots_;
};

}  // namespace

void SortItems(VLIBSzList* list) { ItemHeap(list).Sort(); }

}  // namespace vexa::strlist
