#include <cstdlib>
#include <cstring>

#include "strlist/strlist_internal.hpp"
#include "vexa_private.h"

using namespace vexa::strlist;

namespace {

// A record comes from a file: every field is checked before the list may be
// used, so that no later operation reads or writes outside the block.
bool IsSound(const VLIBSzList* head, const char* bytes, uint32_t length) {
    const uint64_t slots_end = SZLIST_HEADER_SIZE + 4ull * head->nItem;
    if (head->cbSize != length || !IsSortMode(head->nSortMode)) return false;
    // The empty slot is the last byte, zero, and lies past the item slots.
    if (slots_end >= length || head->offEmpty != length - 1 || bytes[length - 1] != '\0') return false;
    if (head->offStrTop < slots_end || head->offStrTop > length) return false;
    if (head->cbFree > head->offStrTop - slots_end) return false;
    for (uint32_t i = 0; i < head->nItem; ++i) {
        uint32_t offset;
        std::memcpy(&offset, bytes + SZLIST_HEADER_SIZE + 4ull * i, sizeof offset);
        if (offset != head->offEmpty && (offset < head->offStrTop || offset >= length)) return false;
    }
    return true;
}

}  // namespace

extern "C" PVLIBSzList VEXAListDBUnpack(const void *pRecord, int cbRecord) {
    if (!pRecord || cbRecord < SZLIST_HEADER_SIZE || static_cast<uint64_t>(cbRecord) > kMaxBlockSize) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    const auto length = static_cast<uint32_t>(cbRecord);
    VLIBSzList head;
    std::memcpy(&head, pRecord, SZLIST_HEADER_SIZE);
    if (!IsSound(&head, static_cast<const char*>(pRecord), length)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    auto* list = static_cast<PVLIBSzList>(std::malloc(length));
    if (!list) {
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    std::memcpy(list, pRecord, length);
    return list;
}
