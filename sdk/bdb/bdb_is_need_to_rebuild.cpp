#include <cstdint>
#include <cstdlib>

#include "bdb_internal.hpp"
#include "vexa/bdb.h"
#include "vexa_private.h"

using namespace vexa::bdb;

extern "C" int VEXABDbIsNeedToRebuild(PVEXABDB pDb, int syncTime) {
    void* buffer = nullptr;
    int length = 0;
    if (VEXABDbGet(pDb, SZK_BDB_SYNC_TIME, CB_BDB_SYNC_TIME, &buffer, &length) != 0) return -1;
    int32_t stored = 0;
    // A stamp of another size cannot be the current one: rebuilding rewrites it.
    const bool same = read_int32(buffer, length, &stored) && stored == syncTime;
    std::free(buffer);
    return same ? 0 : 1;
}
