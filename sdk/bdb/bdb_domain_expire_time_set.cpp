/*
 * Stamps the store with the current time, narrowed to 32 bits, under the expire-time key.
 */
#include <cstdint>
#include <ctime>

#include "vexa/bdb.h"
#include "vexa_private.h"

extern "C" int VEXABDbDomainExpireTimeSet(PVEXABDB pDb) {
    const auto now = static_cast<int32_t>(std::time(nullptr));
    return VEXABDbSet(pDb, SZK_BDB_EXPIRE_TIME, CB_BDB_EXPIRE_TIME, &now, sizeof now);
}
