#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa_private.h"

using namespace vexa::group;

extern "C" int VEXAGroupDBRebuild(void) {
    return vexa::guarded(-1, [&] {
        // Every process still holding the live files is told to reopen.
        vexa::store_set::mark_replaced(kGroupSet, "VEXAGroupDBOpenFile(&pGroupDbOld)");
        // A fresh set built in a directory private to this process, never
        // one another process left behind.
        PGROUP_DB fresh = vexa::store_set::create_set(kGroupSet, SZ_GROUP_DB_PREFIX);
        if (fresh == nullptr) return -1;
        close_set(fresh);
        return 0;
    });
}
