/* What kind of board the system runs on. */
#ifndef VEXA_BOARD_H
#define VEXA_BOARD_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 on the bantam model (6 flash partitions, FIS directory on /dev/mtd5), else 0. */
int VEXAModelIsBantam(void);

/* 1 on boards whose flash is one device partitioned by the maker's driver, else 0. */
int VEXAMTDIsMSysBoard(void);

#ifdef __cplusplus
}
#endif

#endif
