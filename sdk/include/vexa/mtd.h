/* Flash device access: MTD device queries, erase, lock, the FIS directory
 * reader and the maker's driver requests. Every operation opens its device,
 * does one or two requests and closes it again; failures are logged with the
 * operation's name and returned as -1 (the error state is left alone). */
#ifndef VEXA_MTD_H
#define VEXA_MTD_H

#include "vexa/export.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Device information as the kernel's MEMGETINFO request returns it (32 bytes). */
typedef struct {
    uint8_t type; /* 3: NOR flash */
    uint8_t pad[3];
    uint32_t flags;
    uint32_t size; /* bytes */
    uint32_t erasesize; /* bytes */
    uint32_t oobblock;
    uint32_t oobsize;
    uint32_t ecctype;
    uint32_t eccsize;
} VEXAMTDINFO;

#define VEXA_MTD_TYPE_NORFLASH 3

/* One image descriptor of the boot loader's FIS directory (256 bytes,
 * little-endian). The name is NUL-terminated only when shorter than its 16
 * bytes: read it with a bound of VEXA_FIS_NAME_LEN. A first name byte of 0xFF
 * (erased flash) ends the directory. */
#define VEXA_FIS_NAME_LEN 16
#define VEXA_FIS_ENTRY_SIZE 256
typedef struct {
    char name[VEXA_FIS_NAME_LEN];
    uint32_t flash_base;
    uint32_t mem_base;
    uint32_t size;
    uint32_t entry_point;
    uint32_t data_length;
    uint8_t reserved[212];
    uint32_t desc_cksum;
    uint32_t file_cksum;
} VEXAFISENTRY;

/* What the driver's set-FIS-entry request rewrites in the entry of that name
 * (28 bytes): the name is NUL-padded, at most 15 characters. */
typedef struct {
    char name[VEXA_FIS_NAME_LEN];
    uint32_t flash_base;
    uint32_t size;
    uint32_t data_length;
} VEXAMTDPARTINFO;

/* Fills info (zeroed first, size bytes, at least 32) with the device's MEMGETINFO. */
VEXA_API int VEXAMTDGetDeviceInfo(const char *device, VEXAMTDINFO *info, int size);

/* Erases the whole device with one request. */
VEXA_API int VEXAMTDErasePartition(const char *device);

/* Locks the whole device when lock is 1, unlocks it for any other value. */
VEXA_API int VEXAMTDILock(const char *device, int lock);
VEXA_API int VEXAMTDLockPartition(const char *device);
VEXA_API int VEXAMTDUnlockPartition(const char *device);

/* Reads the FIS directory on device. With a null buffer and a size of 0 it only
 * counts; otherwise it copies the entries into buffer (size bytes). Returns the
 * number of entries and stores 256 x entries in *out_size, or -1. */
VEXA_API int VEXAMTDGetPartitionInfo(const char *device, VEXAFISENTRY *buffer, int size, int *out_size);

/* Asks the driver to rewrite the FIS entry named in record on the FIS directory device. */
VEXA_API int VEXAMTDModifyFISEntry(const char *device, const VEXAMTDPARTINFO *record);

/* Asks the driver to move and resize the partition of device. */
VEXA_API int VEXAMTDModifyPartitionSize(const char *device, uint32_t offset, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
