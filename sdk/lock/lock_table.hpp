// The process's table of named locks, shared by the functions of this folder.
#ifndef VEXA_LOCK_TABLE_HPP
#define VEXA_LOCK_TABLE_HPP

#include <span>

namespace vexa::lock {

struct LockEntry {
    const char* name;
    int bit;
    const char* path;  // system path, mapped under the root when opened
    int fd = -1;       // the open lock file while this process holds the lock
    int count = 0;     // nested takes not yet released
    int mode = 0;      // the flock operation of the first take
};

// Every entry, in the one order in which combined locks are taken.
std::span<LockEntry> table();

// The OR of every bit of the table.
int all_bits();

}  // namespace vexa::lock

#endif
