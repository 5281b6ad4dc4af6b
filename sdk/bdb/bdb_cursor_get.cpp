#include <cerrno>

#include "bdb_internal.hpp"
#include "vexa/bdb.h"
#include "vexa_private.h"

using namespace vexa::bdb;

namespace {

u_int sequence_flag(int mode) {
    switch (mode) {
        case BDB_CURSOR_SET: return R_CURSOR;
        case BDB_CURSOR_FIRST: return R_FIRST;
        case BDB_CURSOR_LAST: return R_LAST;
        case BDB_CURSOR_PREV: return R_PREV;
        default: return R_NEXT;
    }
}

// Where a walk that met a special record goes on from it.
int mode_past_special(int mode) {
    return mode == BDB_CURSOR_LAST || mode == BDB_CURSOR_PREV ? BDB_CURSOR_PREV : BDB_CURSOR_NEXT;
}

}  // namespace

extern "C" int VEXABDbCursorGet(PVEXABDB pDb, int skipSpecial, void** ppKey, int* pcbKey, void** ppValue,
                                int* pcbValue) {
    if (pDb == nullptr || pDb->db == nullptr || ppKey == nullptr || pcbKey == nullptr || ppValue == nullptr ||
        pcbValue == nullptr || pDb->cursorMode < BDB_CURSOR_SET || pDb->cursorMode > BDB_CURSOR_PREV ||
        (pDb->cursorMode == BDB_CURSOR_SET && bad_bytes(*ppKey, *pcbKey))) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    DB* db = btree(pDb);
    for (;;) {
        DBT key{};
        if (pDb->cursorMode == BDB_CURSOR_SET) key = as_dbt(*ppKey, *pcbKey);
        DBT value{};
        const int rc = db->seq(db, &key, &value, sequence_flag(pDb->cursorMode));
        if (rc < 0) {
            const int err = errno;
            VLIBSyslog(LOG_ERR, "%s:%d errno=%d/%m, db->seq failed.", VEXA_SOURCE, __LINE__, err);
            VLIB_ERR(errno_code(Call::seq, err));
            return -1;
        }
        if (rc > 0) {
            VLIB_ERR(ERR_DB_NO_MORE_RECORDS);
            return -1;
        }
        if (skipSpecial == 1 && key.size > 0 && *static_cast<const char*>(key.data) == '#') {
            pDb->cursorMode = mode_past_special(pDb->cursorMode);
            continue;
        }
        if (!copy_out(key, ppKey, pcbKey) || !copy_out(value, ppValue, pcbValue)) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXACheckAndRealloc failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        return 0;
    }
}
