/* The download service: its settings live as "download_*" keys of
 * "/etc/vexainfo.conf"; its scheduler daemon keeps its process id in
 * "/var/run/scheduler.pid" and rereads the settings on SIGHUP (and the
 * accounts on SIGUSR1). The service exists only where the factory settings
 * "/etc.defaults/vexainfo.conf" say "support_download" is "yes". */
#ifndef VEXA_DOWNLOAD_H
#define VEXA_DOWNLOAD_H

#include "vexa/export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SZF_DOWNLOAD_SCHEDULER_PID "/var/run/scheduler.pid"
#define SZK_SUPPORT_DOWNLOAD       "support_download"

/* "download_order". */
#define DOWNLOAD_ORDER_REQUEST 0
#define DOWNLOAD_ORDER_USER    1

/* "download_btencrypt". */
#define DOWNLOAD_BTENCRYPT_DISABLE 0
#define DOWNLOAD_BTENCRYPT_AUTO    1
#define DOWNLOAD_BTENCRYPT_ALWAYS  2

/* The settings record. Flags are written "yes" for any non-zero value and
 * "no" for 0; integers in decimal; texts are zero-terminated. */
typedef struct _tag_DOWNDOCK_INFO_ {
    int  blEnabled;            /* download_enabled */
    char szWhen[12];           /* download_when */
    int  order;                /* download_order: DOWNLOAD_ORDER_USER, else request */
    int  ulRate;               /* download_ul_rate */
    int  dlRate;               /* download_dl_rate */
    int  startPort;            /* download_start_port */
    int  endPort;              /* download_end_port */
    int  blPortMap;            /* download_port_map_enabled */
    int  seedingRatio;         /* download_seeding_ratio */
    int  seedingInterval;      /* download_seeding_interval */
    int  blDHT;                /* download_enable_dht */
    int  dhtPort;              /* download_dhtport */
    int  btMaxPeers;           /* download_btmaxpeers */
    int  btEncrypt;            /* download_btencrypt: DOWNLOAD_BTENCRYPT_* */
    int  maxTasks;             /* download_maxtasks */
    int  blAmule;              /* download_enable_amule */
    int  amuleUlRate;          /* download_amule_ul_rate */
    int  amuleDlRate;          /* download_amule_dl_rate */
    int  amuleTcpPort;         /* download_amule_tcp_port */
    int  amuleUdpPort;         /* download_amule_udp_port */
    int  amuleMaxConn;         /* download_amule_max_conn */
    int  amuleAutoConnect;     /* download_amule_auto_connect */
    int  blFtpMaxEnable;       /* download_ftpmax_enable */
    int  ftpMax;               /* download_ftpmax */
    char szNzbServer[64];      /* download_nzb_server */
    int  nzbPort;              /* download_nzb_port */
    int  blNzbAuth;            /* download_nzb_auth */
    char szNzbUser[64];        /* download_nzb_user */
    char szNzbPassword[32];    /* download_nzb_password */
    int  nzbNumConn;           /* download_nzb_numconn */
} DOWNDOCK_INFO, *PDOWNDOCK_INFO;

/* Writes every setting into "/etc/vexainfo.conf" under LK_VEXAINFO, then
 * sends SIGHUP to the scheduler. 0, or -1 (keys written before a failure stay
 * written). Texts holding a byte below 0x20 are refused. */
VEXA_API int VEXADownDockInfoSet(const DOWNDOCK_INFO *pInfo);

/* Sends signal iSignal to the scheduler named by "/var/run/scheduler.pid".
 * Nothing is sent, with result 0, when the service is not supported, the pid
 * file is missing, or it does not name a process id above 1; a process
 * already gone is no failure. 0, or -1. */
VEXA_API int VEXADownDockSignalScheduler(int iSignal);

#ifdef __cplusplus
}
#endif

#endif
