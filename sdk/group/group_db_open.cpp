#include "vexa/group.h"
#include "vexa_private.h"

extern "C" PGROUP_DB VEXAGroupDBOpen(void) {
    PGROUP_DB set = nullptr;
    const int opened = VEXAGroupDBOpenFile(&set, SZ_GROUP_DB_PREFIX);
    if (opened < 0) return nullptr;
    // A set just built is up to date; one that existed may be stale. A failed
    // check leaves the set as it was opened, still usable for reading.
    if (opened == 0) (void)VEXAGroupDBCheckAndRebuild(&set);
    return set;
}
