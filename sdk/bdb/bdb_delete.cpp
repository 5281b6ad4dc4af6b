/*
 * Deletes a key's records from the store's btree and turns del's three outcomes into 0, -1 with an
 * errno-derived code, or -1 with ERR_NOT_FOUND.
 */
#include <cerrno>

#include "bdb_internal.hpp"
#include "vexa/bdb.h"
#include "vexa_private.h"

using namespace vexa::bdb;

extern "C" int VEXABDbDelete(PVEXABDB pDb, const void* pKey, int cbKey) {
    if (pDb == nullptr || pDb->db == nullptr || bad_bytes(pKey, cbKey)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    DB* db = btree(pDb);
    const DBT key = as_dbt(pKey, cbKey);
    const int rc = db->del(db, &key, 0);
    if (rc < 0) {
        // errno is saved first because the syslog call may change it.
        const int err = errno;
        VLIBSyslog(LOG_ERR, "%s:%d errno=%d/%m, db->del failed.", VEXA_SOURCE, __LINE__, err);
        VLIB_ERR(errno_code(Call::del, err));
        return -1;
    }
    // A positive del result means the key had no record.
    if (rc > 0) {
        VLIB_ERR(ERR_NOT_FOUND);
        return -1;
    }
    return 0;
}
