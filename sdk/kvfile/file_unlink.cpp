#include <unistd.h>

#include "vexa/kvfile.h"
#include "vexa/platform.hpp"

extern "C" int VLIBFileUnlink(const char* path) {
    if (!path) return -1;
    try {
        return unlink(vexa::platform::path(path).c_str());
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
