/*
 * Releases the named locks whose bits are set in lock. A nested take only lowers the count; the
 * last one unlocks with flock, closes the file and clears the entry. Any flock or close failure
 * gives -1, but the remaining entries are still processed.
 */
#include <sys/file.h>
#include <unistd.h>

#include "lock_table.hpp"
#include "vexa/lock.h"
#include "vexa_private.h"

extern "C" int VLIBFileUnlock(int lock) {
    int result = 0;
    for (auto& entry : vexa::lock::table()) {
        if (entry.fd < 0 || !(lock & entry.bit)) continue;
        if (entry.count > 1) {
            --entry.count;
            continue;
        }
        if (flock(entry.fd, LOCK_UN) != 0) {
            VLIB_ERR(ERR_UNLOCK_FAILED);
            result = -1;
        }
        if (close(entry.fd) != 0) result = -1;
        entry.fd = -1;
        entry.count = 0;
    }
    return result;
}
