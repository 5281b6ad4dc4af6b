#include "vexa/user.h"
#include "vexa_private.h"

extern "C" PUSER_DB VEXAUserDBOpen(void) {
    PUSER_DB set = nullptr;
    const int opened = VEXAUserDBOpenFile(&set, SZ_USER_DB_PREFIX);
    if (opened < 0) return nullptr;
    // A set just built is up to date; one that existed may be stale. A failed
    // check leaves the set as it was opened, still usable for reading.
    if (opened == 0) (void)VEXAUserDBCheckAndRebuild(&set);
    return set;
}
