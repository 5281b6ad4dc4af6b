/*
 * Stores a cursor mode on the store after checking it lies between BDB_CURSOR_SET and
 * BDB_CURSOR_PREV.
 */
#include "vexa/bdb.h"
#include "vexa_private.h"

extern "C" int VEXABDbCursorSetType(PVEXABDB pDb, int mode) {
    if (pDb == nullptr || mode < BDB_CURSOR_SET || mode > BDB_CURSOR_PREV) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    pDb->cursorMode = mode;
    return 0;
}
