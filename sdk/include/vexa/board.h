/* What kind of board the system runs on. */
#ifndef VEXA_BOARD_H
#define VEXA_BOARD_H

#include "vexa/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 on the bantam model (6 flash partitions, FIS directory on /dev/mtd5), else 0. */
VEXA_API int VEXAModelIsBantam(void);

/* 1 on boards whose flash is one device partitioned by the maker's driver, else 0. */
VEXA_API int VEXAMTDIsMSysBoard(void);

#ifdef __cplusplus
}
#endif

#endif
