/*
 * Saves the download service settings to the info file, one key line at a time, under the info
 * lock, then sends SIGHUP to the download scheduler. Text fields are checked before the lock is
 * taken. The encryption mode is range-checked midway, so a bad mode stops the run with the keys
 * before it already written. Any failed step returns -1; a failed signal is only logged.
 */
#include <csignal>
#include <cstdio>
#include <cstring>

#include "svcconf/svcconf_internal.hpp"
#include "vexa/download.h"
#include "vexa/kvfile.h"
#include "vexa/support/named_lock.hpp"
#include "vexa_private.h"

namespace {

// Any nonzero value is stored as yes.
const char* flag(int value) { return value ? "yes" : "no"; }

// A text field as a value: it must end inside its array and hold no byte
// below 0x20, which would break the key's line.
template <size_t N>
bool usable_text(const char (&text)[N]) {
    // memchr over all N bytes proves a terminator exists before has_control_byte reads the text as
    // a C string.
    return std::memchr(text, '\0', N) != nullptr && !vexa::svcconf::has_control_byte(text);
}

int info_set(const DOWNDOCK_INFO& info) {
    if (!usable_text(info.szWhen) || !usable_text(info.szNzbServer) || !usable_text(info.szNzbUser) ||
        !usable_text(info.szNzbPassword)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }

    // The lock object lives to the end of the function, so it covers every key written and the
    // signal.
    vexa::NamedLock lock(LK_VEXAINFO);
    if (!lock.held()) {
        VLIBSyslog(LOG_ERR, "%s (%d) There is an error here.", "VEXADownDockInfoSet", __LINE__);
        return -1;
    }

    // Each step writes one key; the first that fails ends the run with the
    // keys before it written.
    const auto set = [](const char* key, const char* value, int line) {
        // Only a return of exactly 1 counts as written.
        if (VLIBFileSetKeyValue(SZF_VEXA_INFO, key, value, SZ_KV_LINE_FORMAT) == 1) return true;
        VLIBSyslog(LOG_ERR, "%s (%d) There is an error here.", "VEXADownDockInfoSet", line);
        return false;
    };
    const auto set_int = [&set](const char* key, int value, int line) {
        char number[16] = {};
        // 16 bytes hold any int in decimal; -2147483648 is 11 characters plus the terminator.
        std::snprintf(number, sizeof number, "%i", value);
        return set(key, number, line);
    };

    // Each __LINE__ is the line of its own call, so the log names the key that failed.
    bool ok = set("download_enabled", flag(info.blEnabled), __LINE__) &&
              set("download_order", info.order == DOWNLOAD_ORDER_USER ? "user" : "request", __LINE__) &&
              set("download_when", info.szWhen, __LINE__) &&
              set_int("download_ul_rate", info.ulRate, __LINE__) &&
              set_int("download_dl_rate", info.dlRate, __LINE__) &&
              set_int("download_start_port", info.startPort, __LINE__) &&
              set_int("download_end_port", info.endPort, __LINE__) &&
              set("download_port_map_enabled", flag(info.blPortMap), __LINE__) &&
              set_int("download_seeding_interval", info.seedingInterval, __LINE__) &&
              set_int("download_seeding_ratio", info.seedingRatio, __LINE__) &&
              set("download_enable_dht", flag(info.blDHT), __LINE__) &&
              set_int("download_dhtport", info.dhtPort, __LINE__);
    if (ok) {
        // The table is indexed by btEncrypt directly, so it matches only while the three enum
        // values are 0, 1 and 2 in this order.
        static const char* const kEncrypt[] = {"disable", "auto", "always"};
        // An out-of-range mode logs, records a bad-parameter error and clears ok, which skips
        // every later key.
        if (info.btEncrypt < DOWNLOAD_BTENCRYPT_DISABLE || info.btEncrypt > DOWNLOAD_BTENCRYPT_ALWAYS) {
            VLIBSyslog(LOG_ERR, "%s (%d) There is an error here.", "VEXADownDockInfoSet", __LINE__);
            VLIB_ERR(ERR_BAD_PARAMETERS);
            ok = false;
        } else {
            ok = set("download_btencrypt", kEncrypt[info.btEncrypt], __LINE__);
        }
    }
    // Starting with ok makes the rest of the chain a no-op after any earlier failure.
    ok = ok && set_int("download_btmaxpeers", info.btMaxPeers, __LINE__) &&
         set("download_enable_amule", flag(info.blAmule), __LINE__) &&
         set_int("download_amule_ul_rate", info.amuleUlRate, __LINE__) &&
         set_int("download_amule_dl_rate", info.amuleDlRate, __LINE__) &&
         set_int("download_amule_tcp_port", info.amuleTcpPort, __LINE__) &&
         set_int("download_amule_udp_port", info.amuleUdpPort, __LINE__) &&
         set_int("download_amule_max_conn", info.amuleMaxConn, __LINE__) &&
         set_int("download_amule_auto_connect", info.amuleAutoConnect, __LINE__) &&
         set_int("download_maxtasks", info.maxTasks, __LINE__) &&
         set("download_nzb_server", info.szNzbServer, __LINE__) &&
         set_int("download_nzb_port", info.nzbPort, __LINE__) &&
         set("download_nzb_auth", flag(info.blNzbAuth), __LINE__) &&
         set("download_nzb_user", info.szNzbUser, __LINE__) &&
         set("download_nzb_password", info.szNzbPassword, __LINE__) &&
         set_int("download_nzb_numconn", info.nzbNumConn, __LINE__) &&
         set("download_ftpmax_enable", flag(info.blFtpMaxEnable), __LINE__) &&
         set_int("download_ftpmax", info.ftpMax, __LINE__);
    // A failed run returns before the scheduler is signalled.
    if (!ok) return -1;

    // A signal failure is logged, but 0 is still returned because the keys are already written.
    if (VEXADownDockSignalScheduler(SIGHUP) != 0) {
        VLIBSyslog(LOG_ERR, "%s (%d)Failed to hup scheduled.", "VEXADownDockInfoSet", __LINE__);
    }
    return 0;
}

}  // namespace

extern "C" int VEXADownDockInfoSet(const DOWNDOCK_INFO* pInfo) {
    if (!pInfo) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    // info_set runs inside guarded, with -1 as the fallback result.
    return vexa::guarded(-1, [&] { return info_set(*pInfo); });
}
