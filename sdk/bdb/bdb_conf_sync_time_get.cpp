#include "vexa/bdb.h"
#include "vexa_private.h"

extern "C" int VEXABDbConfSyncTimeGet(PVEXABDB pDb, void** ppBuf) {
    if (ppBuf == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    int length = 0;  // a buffer the caller already holds is refused by the growth
    return VEXABDbGet(pDb, SZK_BDB_SYNC_TIME, CB_BDB_SYNC_TIME, ppBuf, &length);
}
