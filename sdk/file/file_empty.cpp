#include <unistd.h>

#include "raii.hpp"
#include "vexa/file.h"
#include "vexa/platform.hpp"

extern "C" int VLIBFileEmpty(const char* path) {
    if (!path) return 0;
    vexa::UniqueFile file{std::fopen(vexa::platform::path(path).c_str(), "we")};
    if (!file) return 0;
    std::fflush(file.get());
    fsync(fileno(file.get()));
    return std::fclose(file.release());
}
