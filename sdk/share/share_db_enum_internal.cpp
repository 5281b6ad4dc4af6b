/*
 * Walks the share store from its first record and pushes onto *ppList the name of each share the
 * filter accepts (a result of 0), then returns how many names it added. Begin and end callbacks
 * must be given together. A failing begin returns before any walk; otherwise end runs after the
 * walk, even a failed one.
 */
#include <cerrno>
#include <cstdlib>

#include "vexa/share.h"
#include "vexa_private.h"

extern "C" int VEXAShareDBEnumInternal(PVEXASHAREDB pShareDb, PVLIBSzList* ppList, PFN_SHARE_ENUM_BEGIN pfnBegin,
                                       PFN_SHARE_ENUM_FILTER pfnFilter, PFN_SHARE_ENUM_END pfnEnd, void* pBeginArg,
                                       int flags) {
    if (pShareDb == nullptr || pShareDb->pDb == nullptr || ppList == nullptr || *ppList == nullptr ||
        pfnFilter == nullptr || (pfnBegin == nullptr) != (pfnEnd == nullptr)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (pfnBegin != nullptr && pfnBegin(pBeginArg) != 0) return -1;
    PVEXASHARE share = nullptr;
    int count = 0;
    bool failed = VEXABDbCursorSetType(pShareDb->pDb, BDB_CURSOR_FIRST) != 0;
    while (!failed) {
        if (VEXAShareDBCursorGet(pShareDb, &share) != 0) {
            // Only the end of the store ends a walk well: a list cut short by
            // a read error is no answer.
            failed = VLIBErrGet() != ERR_DB_NO_MORE_RECORDS;
            break;
        }
        // A nonzero filter result skips the share without ending the walk.
        if (pfnFilter(share, flags) != 0) continue;
        if (VLIBSzListPush(ppList, share->szName) < 0) {
            VLIBSyslog(LOG_WARNING, "%s:%d VLIBSzListPush error. errno=%d/%m", VEXA_SOURCE, __LINE__, errno);
            failed = true;
            break;
        }
        ++count;
    }
    if (pfnEnd != nullptr) pfnEnd(pBeginArg);
    std::free(share);
    return failed ? -1 : count;
}
