/*
 * Deletes path as mapped by vexa::platform::path and returns unlink's result; a null path gives -1
 * with no error recorded.
 */
#include <unistd.h>

#include "vexa/kvfile.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

extern "C" int VLIBFileUnlink(const char* path) {
    if (!path) return -1;
    return vexa::guarded(-1, [&] { return unlink(vexa::platform::path(path).c_str()); });
}
