#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lock_table.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/lock.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

namespace {

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Creates an empty lock file. A symbolic link or a FIFO planted in its place
// is refused rather than followed or waited on.
bool create_lock_file(const std::string& path) {
    vexa::UniqueFd fd{open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666)};
    return static_cast<bool>(fd);
}

int check_dir() {
    const std::string dir = vexa::platform::path(SZD_LOCK_DIR);
    if (!is_directory(dir)) {
        // Another process taking its first lock may make the folder first.
        const bool made = mkdir(dir.c_str(), 0700) == 0;
        if (made ? chmod(dir.c_str(), 0755) != 0 : errno != EEXIST || !is_directory(dir)) {
            VLIB_ERR(ERR_LOCK_DIR_FAILED);
            return -1;
        }
    }
    for (const auto& entry : vexa::lock::table()) {
        const std::string file = vexa::platform::path(entry.path);
        if (is_regular_file(file)) continue;
        if (!create_lock_file(file)) {
            VLIB_ERR(ERR_OPEN_FAILED);
            return -1;
        }
    }
    return 0;
}

}  // namespace

extern "C" int VLIBFileLockCheckDir(void) {
    return vexa::guarded(-1, [] { return check_dir(); });
}
