#include <cstdlib>
#include <cstring>

#include "vexa/strlist.h"
#include "vexa_private.h"

// The live block already keeps offsets from its own start in the string top,
// the empty slot and the item slots, so the record is a plain copy.
extern "C" void *VEXAListDBPack(const VLIBSzList *pList, int cbSize) {
    // A size other than the block's own would cut the record or read past the block.
    if (!pList || cbSize <= 0 || static_cast<uint32_t>(cbSize) != pList->cbSize) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    void* record = std::malloc(pList->cbSize);
    if (!record) {
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    std::memcpy(record, pList, pList->cbSize);
    return record;
}
