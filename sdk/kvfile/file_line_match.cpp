/*
 * Applies the kvfile pattern test to one line and returns 1 or 0. Bad arguments and failed tests
 * also return 0, with an error recorded.
 */
#include "kvfile_internal.hpp"
#include "vexa/kvfile.h"
#include "vexa_private.h"

extern "C" int VLIBFileLineMatch(const char* line, const char* pattern, int flags) {
    if (!line || !pattern || flags < 0) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return 0;
    }
    const int result = vexa::kvfile::line_matches(line, pattern, flags);
    if (result < 0) {
        VLIB_ERR(-result);
        return 0;
    }
    return result;
}
