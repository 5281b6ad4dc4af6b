/*
 * Returns 1 when the line's trimmed key part equals key, or 0; the key is cut off in place, so
 * line must be writable.
 */
#include "kvfile_internal.hpp"
#include "vexa/kvfile.h"
#include "vexa_private.h"

extern "C" int VLIBFileLineKeyMatch(char* line, const char* key) {
    if (!line || !key) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return 0;
    }
    return vexa::kvfile::split_key_line(line, key).matches ? 1 : 0;
}
