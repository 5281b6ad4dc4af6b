/*
 * Counts local and/or domain users by enumerating them into a temporary list; flag bits other than
 * USER_ENUM_LOCAL and USER_ENUM_DOMAIN are dropped.
 */
#include "vexa/strlist.h"
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXAUserTotalNum(int flags) {
    PVLIBSzList list = PslVLIBSzListAlloc(SZLIST_MIN_SIZE);
    if (list == nullptr) return -1;
    const int count = VEXAUserEnum(&list, flags & (USER_ENUM_LOCAL | USER_ENUM_DOMAIN));
    VLIBSzListFree(list);
    return count;
}
