/*
 * Writes one record under a key. Keys beginning with '#' are special: their earlier records are
 * deleted first, so they keep one value even in a store that allows duplicate keys.
 */
#include <cerrno>

#include "bdb_internal.hpp"
#include "vexa/bdb.h"
#include "vexa_private.h"

using namespace vexa::bdb;

extern "C" int VEXABDbSet(PVEXABDB pDb, const void* pKey, int cbKey, const void* pValue, int cbValue) {
    if (pDb == nullptr || pDb->db == nullptr || bad_bytes(pKey, cbKey) || bad_bytes(pValue, cbValue)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    DB* db = btree(pDb);
    // A del result of 1, meaning there was no record to remove, passes. Only a negative result
    // stops the write.
    DBT key = as_dbt(pKey, cbKey);
    // A special key holds one record even in a store with duplicate keys.
    if (is_special(pKey, cbKey) && db->del(db, &key, 0) < 0) {
        const int err = errno;
        VLIBSyslog(LOG_ERR, "%s:%d errno=%d/%m, db->del failed.", VEXA_SOURCE, __LINE__, err);
        VLIB_ERR(errno_code(Call::del, err));
        return -1;
    }
    const DBT value = as_dbt(pValue, cbValue);
    // With flags 0, put adds a duplicate in an R_DUP store and replaces the existing record in any
    // other store.
    if (db->put(db, &key, &value, 0) != 0) {
        const int err = errno;
        VLIBSyslog(LOG_ERR, "%s:%d errno=%d/%m, db->put failed.", VEXA_SOURCE, __LINE__, err);
        VLIB_ERR(errno_code(Call::put, err));
        return -1;
    }
    return 0;
}
