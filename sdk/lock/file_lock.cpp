#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "lock_table.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/lock.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

namespace {

using vexa::lock::LockEntry;

constexpr auto kPollInterval = std::chrono::milliseconds(50);
constexpr long long kPollHundredths = 5;

enum class Attempt { kHeld, kBusy, kRefused };

// Exactly one of LOCK_SH and LOCK_EX, optionally LOCK_NB: anything else would
// make flock fail on every attempt and a request without limit poll forever.
bool valid_mode(int mode) {
    const int kind = mode & ~LOCK_NB;
    return kind == LOCK_SH || kind == LOCK_EX;
}

// A shared hold cannot become exclusive by counting: another process may hold
// it shared too, and the caller would believe it excludes everyone.
bool is_upgrade(int held_mode, int requested_mode) {
    return (held_mode & LOCK_SH) && (requested_mode & LOCK_EX);
}

// Opens a lock file without following a symbolic link or waiting on a FIFO
// planted in its place; only a regular file counts.
int open_lock_file(const char* system_path) {
    const std::string file = vexa::platform::path(system_path);
    vexa::UniqueFd fd{open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return fd.release();
}

// One pass over the table, all or nothing: whatever this pass took is given
// back before it reports anything but kHeld.
Attempt attempt_once(int bits, int mode) {
    int acquired = 0;
    int touched = 0;
    for (LockEntry& entry : vexa::lock::table()) {
        if (!(bits & entry.bit)) continue;
        if (entry.fd >= 0) {
            acquired |= entry.bit;
            touched |= entry.bit;
            ++entry.count;
            if (is_upgrade(entry.mode, mode)) {
                VLIBFileUnlock(touched);
                return Attempt::kRefused;
            }
            continue;
        }
        int fd = -1;
        try {
            fd = open_lock_file(entry.path);
        } catch (...) {
            // Give back what this pass took before the failure leaves the library.
            static_cast<void>(VLIBFileUnlock(touched));  // the failure reported is the allocation's
            throw;
        }
        if (fd < 0) continue;  // counts as busy: the pass cannot be complete
        entry.fd = fd;
        entry.count = 1;
        touched |= entry.bit;
        if (flock(fd, mode) != 0) {
            VLIBFileUnlock(touched);
            return Attempt::kBusy;
        }
        entry.mode = mode;
        acquired |= entry.bit;
    }
    if (acquired == bits) return Attempt::kHeld;
    VLIBFileUnlock(acquired);
    return Attempt::kBusy;
}

}  // namespace

extern "C" int VLIBFileLock(int lock, int timeout) {
    if (VLIBFileLockCheckDir() != 0) return -1;
    if (timeout < -1) {
        VLIB_ERR(ERR_LOCK_FAILED);
        return -1;
    }
    const int bits = lock & ~LK_MODE_MASK;
    const int mode = lock & LK_MODE_MASK;
    if ((bits & ~vexa::lock::all_bits()) || !valid_mode(mode)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        const long long limit = timeout * 100LL;
        long long elapsed = 0;
        for (;;) {
            const Attempt result = attempt_once(bits, mode);
            if (result == Attempt::kHeld) return 0;
            if (result == Attempt::kRefused || timeout == 0) break;
            elapsed += kPollHundredths;
            std::this_thread::sleep_for(kPollInterval);
            if (timeout != -1 && elapsed > limit) break;
        }
        VLIB_ERR(ERR_LOCK_FAILED);
        return -1;
    });
}
