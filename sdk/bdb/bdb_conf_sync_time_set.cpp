#include <cstdint>

#include "vexa/bdb.h"
#include "vexa_private.h"

extern "C" int VEXABDbConfSyncTimeSet(PVEXABDB pDb, int syncTime) {
    const int32_t value = syncTime;
    return VEXABDbSet(pDb, SZK_BDB_SYNC_TIME, CB_BDB_SYNC_TIME, &value, sizeof value);
}
