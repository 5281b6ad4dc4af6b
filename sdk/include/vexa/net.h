/* The Ethernet interface's link and MTU, and the stored MTU setting
 * ("<if>_mtu" of "/etc/vexainfo.conf"), applied to the running interface only
 * on a 1000 Mbit/s link. */
#ifndef VEXA_NET_H
#define VEXA_NET_H

#include "vexa/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Interface names of this many characters or more are refused with ERR_BAD_PARAMETERS. */
#define NET_IFNAME_MAX 16

/* The standard Ethernet MTU, held while the firmware is updated. */
#define NET_MTU_STANDARD "1500"

typedef struct {
    int speed;  /* 10, 100 or 1000 Mbit/s; -1 for any other reported speed */
    int duplex; /* 0 half, 1 full; -1 for any other value */
    int mtu;    /* the current MTU; -1 when it cannot be read */
} VEXAETHINFO;

/* Applies mtu to the running interface when its link runs at 1000 Mbit/s (then
 * waits 5 seconds for the link to settle) and stores it in any case. 0, or -1
 * when the query, the change or the storing failed. */
VEXA_API int VEXANetSetMtuValue(const char *mtu, const char *interface);

/* Fills speed and duplex (left as the caller set them when the driver has no
 * Ethernet tool support) and mtu. 0, or -1. */
VEXA_API int VEXANetGetEthInfo(VEXAETHINFO *info, const char *interface);

/* The interface's current MTU; 0 when the query fails; -1 for a refused name
 * or when no socket can be opened. */
VEXA_API int VEXANetGetMtuSetting(const char *interface);

/* Sets the running interface's MTU to the decimal value of mtu. 0, or -1. */
VEXA_API int VEXANetSetMtuEth(const char *mtu, const char *interface);

/* Stores mtu as "<interface>_mtu" in "/etc/vexainfo.conf" under its lock. 0, or -1. */
VEXA_API int VEXANetConfSetMtuValue(const char *mtu, const char *interface);

#ifdef __cplusplus
}
#endif

#endif
