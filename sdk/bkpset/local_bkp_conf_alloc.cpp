/*
 * Allocates a local backup configuration record from a name and a key-value hash. A null or empty
 * name, or a null hash, records an error and returns null.
 */
#include "bkpset/bkpset_internal.hpp"
#include "vexa/bkpset.h"
#include "vexa_private.h"

extern "C" PLOCALBKP_CONF VEXALocalBkpConfAlloc(const char* szName, const VLIBSzHash* pHash) {
    if (!szName || szName[0] == '\0' || !pHash) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    PLOCALBKP_CONF conf =
        vexa::bkpset::make_record(szName, pHash, vexa::bkpset::kLocalStrings, vexa::bkpset::kLocalInts);
    // A failed make_record is reported as out of memory. The destination type is then decoded from
    // its own key in the hash.
    if (!conf) {
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    conf->destType = vexa::bkpset::dest_type_of(SzVLIBSzHashGetValue(pHash, vexa::bkpset::kDestTypeKey));
    return conf;
}
