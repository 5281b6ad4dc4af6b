#include <cerrno>
#include <cstdlib>

#include "bdb_internal.hpp"
#include "vexa/bdb.h"
#include "vexa_private.h"

using namespace vexa::bdb;

extern "C" int VEXABDbClose(PVEXABDB pDb) {
    if (pDb == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    DB* db = btree(pDb);
    if (db != nullptr && db->close(db) != 0) {
        const int err = errno;
        VLIBSyslog(LOG_ERR, "%s:%d errno=%d/%m, db->close failed.", VEXA_SOURCE, __LINE__, err);
        if (const int code = errno_code(Call::close, err)) VLIB_ERR(code);
    }
    std::free(pDb);
    return 0;
}
