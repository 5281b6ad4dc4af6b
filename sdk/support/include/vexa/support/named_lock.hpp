// Holds named locks (vexa/lock.h) for the life of the object: the one way the
// library and the updater take the locks of the files they edit, so that no
// path out of a function leaves a lock behind.
#ifndef VEXA_SUPPORT_NAMED_LOCK_HPP
#define VEXA_SUPPORT_NAMED_LOCK_HPP

#include "vexa/lock.h"

namespace vexa {

// The system's timeout, in seconds, for taking the locks of a file it edits.
inline constexpr int kLockTimeout = 5;

class NamedLock {
public:
    // bits: the LK_* lock bits; mode: LOCK_EX or LOCK_SH (LOCK_NB is added).
    explicit NamedLock(int bits, int mode = LOCK_EX, int timeout = kLockTimeout)
        : bits_(bits), held_(VLIBFileLock(bits | mode | LOCK_NB, timeout) == 0) {}
    ~NamedLock() {
        if (held_) VLIBFileUnlock(bits_);
    }
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    [[nodiscard]] bool held() const { return held_; }

    // Releases the locks now, for a caller whose result depends on the
    // release: 0, or -1 when it failed (or nothing was held).
    [[nodiscard]] int release() {
        if (!held_) return -1;
        held_ = false;
        return VLIBFileUnlock(bits_) == 0 ? 0 : -1;
    }

private:
    int bits_;
    bool held_;
};

}  // namespace vexa

#endif
