/*
 * Looks a key up in the store's btree and copies its record, zero-terminated, into the caller's
 * growable buffer with its length; failures map to codes as in delete.
 */
#include <cerrno>

#include "bdb_internal.hpp"
#include "vexa/bdb.h"
#include "vexa_private.h"

using namespace vexa::bdb;

extern "C" int VEXABDbGet(PVEXABDB pDb, const void* pKey, int cbKey, void** ppValue, int* pcbValue) {
    if (pDb == nullptr || pDb->db == nullptr || bad_bytes(pKey, cbKey) || ppValue == nullptr ||
        pcbValue == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    DB* db = btree(pDb);
    const DBT key = as_dbt(pKey, cbKey);
    DBT value{};
    const int rc = db->get(db, &key, &value, 0);
    if (rc < 0) {
        // errno is saved first because the syslog call may change it.
        const int err = errno;
        VLIBSyslog(LOG_ERR, "%s:%d errno=%d/%m, db->get failed.", VEXA_SOURCE, __LINE__, err);
        VLIB_ERR(errno_code(Call::get, err));
        return -1;
    }
    // A positive get result means the key has no record.
    if (rc > 0) {
        VLIB_ERR(ERR_NOT_FOUND);
        return -1;
    }
    // copy_out may reallocate *ppValue, so the caller passes a buffer it owns or null. On failure
    // the error state is already set, and only the log line is added here.
    if (!copy_out(value, ppValue, pcbValue)) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXACheckAndRealloc failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                   VLIBErrGet());
        return -1;
    }
    return 0;
}
