/*
 * Allocates a network backup configuration record from a name and a key-value hash. A bad argument
 * or a failed allocation records an error and gives null.
 */
#include "bkpset/bkpset_internal.hpp"
#include "vexa/bkpset.h"
#include "vexa_private.h"

extern "C" PNETBKP_CONF VEXANetBkpConfAlloc(const char* szName, const VLIBSzHash* pHash) {
    if (!szName || szName[0] == '\0' || !pHash) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    PNETBKP_CONF conf = vexa::bkpset::make_record(szName, pHash, vexa::bkpset::kNetStrings, vexa::bkpset::kNetInts);
    if (!conf) VLIB_ERR(ERR_OUT_OF_MEMORY);
    return conf;
}
