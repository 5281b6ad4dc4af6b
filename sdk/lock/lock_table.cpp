/*
 * Holds the process's table of named locks: each entry has a name, a bit, a lock file path and
 * this process's state of the hold. The table is one namespace-scope array, so every caller sees
 * and edits the same entries.
 */
#include "lock_table.hpp"

#include <array>

#include "vexa/lock.h"

namespace vexa::lock {

namespace {

// Every process takes combined locks in this order; it is neither by name nor
// by bit, and must never change.
std::array<LockEntry, 18> entries{{
    {"LK_VEXAINFO", LK_VEXAINFO, "/tmp/lock/lock_vexainfo"},
    {"LK_PW", LK_PW, "/tmp/lock/lock_pw"},
    {"LK_GR", LK_GR, "/tmp/lock/lock_gr"},
    {"LK_RC", LK_RC, "/tmp/lock/lock_rc"},
    {"LK_HOST", LK_HOST, "/tmp/lock/lock_host"},
    {"LK_SMB", LK_SMB, "/tmp/lock/lock_smb"},
    {"LK_EXPORTS", LK_EXPORTS, "/tmp/lock/lock_exports"},
    {"LK_NW", LK_NW, "/tmp/lock/lock_nw"},
    {"LK_APPLE", LK_APPLE, "/tmp/lock/lock_apple"},
    {"LK_SNMP", LK_SNMP, "/tmp/lock/lock_snmp"},
    {"LK_WIN", LK_WIN, "/tmp/lock/lock_win"},
    {"LK_TAPEBKP", LK_TAPEBKP, "/tmp/lock/lock_tapebkp"},
    {"LK_CONNECT", LK_CONNECT, "/tmp/lock/lock_connect"},
    {"LK_USBIDMAP", LK_USBIDMAP, "/tmp/lock/lock_usbidmap"},
    {"LK_DUSERUID", LK_DUSERUID, "/tmp/lock/lock_duseruid"},
    {"LK_DUSERGID", LK_DUSERGID, "/tmp/lock/lock_dusergid"},
    {"LK_FSTAB", LK_FSTAB, "/tmp/lock/lock_fstab"},
    {"LK_HOTSWAP", LK_HOTSWAP, "/tmp/lock/lock_hotswap"},
}};

}  // namespace

// A view over the array itself; changes made through it persist for the whole process.
std::span<LockEntry> table() { return entries; }

// Computed on each call; VLIBFileLock refuses a request with any bit outside this mask.
int all_bits() {
    int bits = 0;
    for (const auto& entry : entries) bits |= entry.bit;
    return bits;
}

}  // namespace vexa::lock
