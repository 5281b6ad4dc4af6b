/*
 * 1 when the key's first value, under 512 bytes, equals expected ignoring case; 0 otherwise or on
 * any failure.
 */
#include <strings.h>

#include "vexa/kvfile.h"

extern "C" int VLIBFileCheckKeyValue(const char* path, const char* key, const char* expected) {
    if (!path || !key || !expected) return 0;
    char value[512] = {};
    if (VLIBFileGetKeyValue(path, key, value, sizeof value, 0) < 0) return 0;
    return strcasecmp(value, expected) == 0 ? 1 : 0;
}
