#include <unistd.h>

#include "lock_table.hpp"
#include "vexa/lock.h"

// No flock(LOCK_UN) here: the lock belongs to the open file the parent shares
// with this child, and unlocking it would release the parent's lock too.
extern "C" int VLIBFileCloseLockFiles(void) {
    int result = 0;
    for (auto& entry : vexa::lock::table()) {
        entry.count = 0;
        if (entry.fd < 0) continue;
        if (close(entry.fd) != 0) result = -1;
        entry.fd = -1;
    }
    return result;
}
