/* The device's serial numbers, published by its kernel under "/proc/sys/kernel". */
#ifndef VEXA_SERIAL_H
#define VEXA_SERIAL_H

#include "vexa/export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SERIAL_KIND_DEVICE 0 /* "/proc/sys/kernel/vexa_serial" */
#define SERIAL_KIND_CUSTOM 1 /* "/proc/sys/kernel/vexa_custom_serial" */

/* The region code of serial numbers whose fifth character is "M". */
#define SERIAL_REGION_M 77

/* Copies the first line of the kind's serial file, without its line feed,
 * into buf (zeroed first; at most size - 1 bytes). 0, or -1. These functions
 * record no error code. */
VEXA_API int VEXASerialNumberGet(char *buf, int size, int kind);
VEXA_API int VEXASerialGet(char *buf, int size);
VEXA_API int VEXACustomSerialGet(char *buf, int size);

/* SERIAL_REGION_M or 0, or -1 when the serial number cannot be read. */
VEXA_API int VEXASerialRegionGet(void);

#ifdef __cplusplus
}
#endif

#endif
