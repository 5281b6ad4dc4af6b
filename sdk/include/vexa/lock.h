/* Named advisory locks: one empty lock file per shared resource under
 * "/tmp/lock/", taken with flock. A lock value is the OR of lock bits and, in
 * its low four bits, the flock operation (LOCK_SH or LOCK_EX, with LOCK_NB).
 * Combined locks are always taken in the one fixed order of the lock table. */
#ifndef VEXA_LOCK_H
#define VEXA_LOCK_H

#include "vexa/export.h"

#include <sys/file.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SZD_LOCK_DIR "/tmp/lock/"

#define LK_PW       0x10
#define LK_GR       0x20
#define LK_SMB      0x40
#define LK_RC       0x80
#define LK_HOST     0x100
#define LK_EXPORTS  0x200
#define LK_NW       0x400
#define LK_VEXAINFO 0x800
#define LK_APPLE    0x1000
#define LK_SNMP     0x2000
#define LK_WIN      0x4000
#define LK_TAPEBKP  0x8000
#define LK_CONNECT  0x10000
#define LK_USBIDMAP 0x20000
#define LK_DUSERUID 0x40000
#define LK_DUSERGID 0x80000
#define LK_FSTAB    0x100000
#define LK_HOTSWAP  0x200000

/* The low four bits of a lock value: the flock operation. */
#define LK_MODE_MASK 0xF

/* Takes every lock named in lock (all or nothing), polling every 50 ms for at
 * most timeout seconds (0: one attempt; -1: no limit). A lock this process
 * already holds is counted, not taken again. 0, or -1 with the process holding
 * exactly what it held before the call. */
VEXA_API int VLIBFileLock(int lock, int timeout);

/* Releases the lock bits given (the mode bits are ignored); a nested lock is
 * only counted down. Bits not held are passed over. 0, or -1 when releasing or
 * closing failed for some lock. */
VEXA_API int VLIBFileUnlock(int lock);

/* Creates "/tmp/lock/" and every missing lock file. 0, or -1. */
VEXA_API int VLIBFileLockCheckDir(void);

/* Forgets every lock of this process without releasing it, for a child between
 * fork and exec: the parent's locks stay in force. 0, or -1 when a close failed. */
VEXA_API int VLIBFileCloseLockFiles(void);

#ifdef __cplusplus
}
#endif

#endif
