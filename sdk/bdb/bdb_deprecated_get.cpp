/*
 * Reads the deprecated flag, a 4-byte special record, and returns it; it returns -1 when the
 * record is absent or has another length.
 */
#include <cstdint>
#include <cstdlib>

#include "bdb_internal.hpp"
#include "vexa/bdb.h"
#include "vexa_private.h"

using namespace vexa::bdb;

extern "C" int VEXABDbDeprecatedGet(PVEXABDB pDb) {
    void* buffer = nullptr;
    int length = 0;
    if (VEXABDbGet(pDb, SZK_BDB_DEPRECATED, CB_BDB_DEPRECATED, &buffer, &length) != 0) return -1;
    int32_t flag = 0;
    const bool read = read_int32(buffer, length, &flag);
    std::free(buffer);
    if (!read) {
        VLIB_ERR(ERR_BAD_FORMAT);
        return -1;
    }
    return flag;
}
