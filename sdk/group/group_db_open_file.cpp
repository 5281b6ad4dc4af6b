/*
 * Opens the group set's stores into *ppGroupDb under the given non-empty prefix; the result is
 * open_file's, or -1 for bad arguments.
 */
#include <string>

#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa_private.h"

using namespace vexa::group;

extern "C" int VEXAGroupDBOpenFile(PGROUP_DB* ppGroupDb, const char* szPrefix) {
    if (ppGroupDb == nullptr || szPrefix == nullptr || *szPrefix == '\0') {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return vexa::store_set::open_file(kGroupSet, ppGroupDb, szPrefix); });
}
