// The maker's two kernel services. On the appliance they are system calls 401
// (board flags) and 405 (flash driver buffer) of the ARM table; a simulated
// appliance answers them from files under "<root>/sys/vexa/". Other machines
// never issue them: the kernel would take the numbers for something else.
#include "vexa/platform/platform.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace vexa::platform {

namespace {

constexpr long kBoardFlagsService = 401;
constexpr long kFlashBufferService = 405;

// Reads the first decimal number of a file; false when the file is absent or holds none.
bool read_number(const std::string& file, long long* value) {
    std::ifstream in(file);
    return in && (in >> *value);
}

int fail(int error) {
    errno = error;
    return -1;
}

}  // namespace

int board_flags(std::uint32_t* word) {
    if (simulated()) {
        log_request("service 401");
        long long value = 0;
        if (!read_number(path("/sys/vexa/board_flags"), &value)) return fail(ENOSYS);
        *word = static_cast<std::uint32_t>(value);
        return 0;
    }
#if defined(__arm__)
    return static_cast<int>(syscall(kBoardFlagsService, word));
#else
    (void)kBoardFlagsService;
    return fail(ENOSYS);
#endif
}

int flash_buffer(int allocate) {
    if (simulated()) {
        log_request("service 405 " + std::to_string(allocate));
        long long value = 0;
        if (!read_number(path("/sys/vexa/flash_buffer"), &value)) return fail(ENOSYS);
        return value == 0 ? 0 : fail(static_cast<int>(value));
    }
#if defined(__arm__)
    return static_cast<int>(syscall(kFlashBufferService, allocate));
#else
    (void)kFlashBufferService;
    return fail(ENOSYS);
#endif
}

}  // namespace vexa::platform
