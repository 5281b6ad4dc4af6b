/*
 * Closes the handle's store, if it has one, and frees the handle. A null handle only records bad
 * parameters.
 */
#include <cstdlib>

#include "vexa/share.h"
#include "vexa_private.h"

extern "C" void VEXAShareDBClose(PVEXASHAREDB pShareDb) {
    if (pShareDb == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return;
    }
    if (pShareDb->pDb != nullptr) VEXABDbClose(pShareDb->pDb);
    std::free(pShareDb);
}
