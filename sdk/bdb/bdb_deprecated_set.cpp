/*
 * Stores the value as the deprecated flag's 4-byte record through VEXABDbSet.
 */
#include <cstdint>

#include "vexa/bdb.h"
#include "vexa_private.h"

extern "C" int VEXABDbDeprecatedSet(PVEXABDB pDb, int value) {
    const int32_t flag = value;
    return VEXABDbSet(pDb, SZK_BDB_DEPRECATED, CB_BDB_DEPRECATED, &flag, sizeof flag);
}
