/* The md RAID array of a data volume: level, sizes, members and a summary
 * status, from the md driver and the members' sysfs directories. */
#ifndef VEXA_RAID_H
#define VEXA_RAID_H

#include "vexa/export.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Level codes of VEXARAIDINFO.level; 0 for any other md level. */
#define RAID_LEVEL_OTHER  0
#define RAID_LEVEL_0      1
#define RAID_LEVEL_1      2
#define RAID_LEVEL_5      3
#define RAID_LEVEL_6      4
#define RAID_LEVEL_LINEAR 5

/* Summary status of an array. */
#define RAID_STATUS_NORMAL   1
#define RAID_STATUS_DEGRADED 2
#define RAID_STATUS_CRASHED  3

/* Rebuild states. */
#define RAID_REBUILD_NONE        0 /* no resync running */
#define RAID_REBUILD_PROGRESS    1 /* resync running, progress words given */
#define RAID_REBUILD_NO_PROGRESS 2 /* resync running without progress figures */

/* Member states, from the member's sysfs "state" (and "slot") files. */
#define RAID_DISK_IN_SYNC    0 /* "in_sync", or any other state */
#define RAID_DISK_FAULTY     1 /* "faulty" */
#define RAID_DISK_ERROR      2 /* "error" */
#define RAID_DISK_RECOVERING 3 /* "spare" given a slot */
#define RAID_DISK_SPARE      4 /* "spare" with slot "none" */

#define RAID_PATH_LEN 128

/* One member disk (a zeroed heap block). */
typedef struct _tag_VEXARAIDDISK {
    char dev_path[RAID_PATH_LEN]; /* "/dev/" + the member's name */
    int state;                    /* RAID_DISK_* */
    struct _tag_VEXARAIDDISK *next;
} VEXARAIDDISK;

/* One array (a zeroed heap block, freed with VEXARaidInfoFree). */
typedef struct {
    int md_num;                /* N of "/dev/mdN" */
    int first_disk;            /* position from "a" of the first member's disk letter, or -1 */
    char path[RAID_PATH_LEN];  /* the device path asked for */
    int level;                 /* RAID_LEVEL_* */
    int status;                /* RAID_STATUS_* */
    int rebuild_state;         /* RAID_REBUILD_* */
    int rebuild_progress[2];   /* the driver's two progress words while rebuilding */
    uint64_t device_size;      /* bytes of the md device */
    uint64_t array_size;       /* the driver's array size in bytes */
    int raid_disks;            /* member slots */
    VEXARAIDDISK *disks;       /* members, in reverse order of their sysfs names */
} VEXARAIDINFO;

/* Reads the array at "/dev/mdN" into a new record for *info_out. 1 with the
 * record; 0 when the array is not running (no record, ERR_NO_SUCH_DEVICE);
 * -1 on failure. */
VEXA_API int VEXARaidInfoGet(const char *device_path, VEXARAIDINFO **info_out);

/* Frees a record and its member list; null is ignored. */
VEXA_API void VEXARaidInfoFree(VEXARAIDINFO *info);

/* Builds the member list of the array at "/dev/mdN" into *list_out (null when
 * it has none). 0, or -1. */
VEXA_API int VEXARaidDiskListGet(const char *device_path, VEXARAIDDISK **list_out);

/* Frees a member list; null is ignored. */
VEXA_API void VEXARaidDiskListFree(VEXARAIDDISK *list);

/* Reads the resync state of an open md device into *state and, while a
 * resync reports progress, progress[0] and progress[1]. 0, or -1. */
VEXA_API int VEXARaidRebuildStatusGet(int fd, int *state, int progress[2]);

/* Decides the summary status from the level and slots of info and the
 * member list. 0, or -1. */
VEXA_API int VEXARaidDecideStatus(const VEXARAIDINFO *info, const VEXARAIDDISK *list, int *status);

#ifdef __cplusplus
}
#endif

#endif
