#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "bdb_internal.hpp"
#include "vexa/bdb.h"
#include "vexa_private.h"

using namespace vexa::bdb;

extern "C" int VEXABDbDomainIsNeedToRebuild(PVEXABDB pDb) {
    if (pDb == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return 0;
    }
    const auto now = static_cast<uint32_t>(std::time(nullptr));
    void* buffer = nullptr;
    int length = 0;
    if (VEXABDbGet(pDb, SZK_BDB_EXPIRE_TIME, CB_BDB_EXPIRE_TIME, &buffer, &length) != 0)
        return VLIBErrGet() == ERR_NOT_FOUND ? 1 : 0;
    int32_t stamp = 0;
    const bool read = read_int32(buffer, length, &stamp);
    std::free(buffer);
    if (!read) return 1;  // a stamp that cannot be read is as good as none
    // Unsigned, so that a stamp in the future also counts as expired.
    return now - static_cast<uint32_t>(stamp) > BDB_DOMAIN_EXPIRE_SECONDS ? 1 : 0;
}
