/*
 * Stores an interface's MTU as the value of the key "<interface>_mtu" (for example "eth0_mtu") in
 * the vexainfo key-value file. The write happens while the named vexainfo lock is held. The
 * running interface is not touched; only the stored setting changes.
 */
#include <string>

#include "net/net_internal.hpp"
#include "vexa/kvfile.h"
#include "vexa/lock.h"
#include "vexa/support/named_lock.hpp"
#include "vexa_private.h"

extern "C" int VEXANetConfSetMtuValue(const char* mtu, const char* interface) {
    if (!mtu || !interface || vexa::net::name_too_long(interface)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        vexa::NamedLock lock(LK_VEXAINFO);
        if (!lock.held()) {
            VLIBSyslog(LOG_ERR, "%s (%d) Failed to lock vexainfo(%X)", VEXA_SOURCE, __LINE__, VLIBErrGet());
            return -1;
        }
        // The whole key, whatever the length of the name: a cut key would store
        // the setting where no reader looks for it.
        const std::string key = std::string(interface) + "_mtu";
        int result = 0;
        if (VLIBFileSetKeyValue(SZF_VEXA_INFO, key.c_str(), mtu, SZ_KV_LINE_FORMAT) < 0) {
            VLIBSyslog(LOG_ERR, "%s (%d) Failed to set MTU value(%X)", VEXA_SOURCE, __LINE__, VLIBErrGet());
            result = -1;
        }
        // The lock is released even after a failed write, and release is checked on its own, so a
        // failed unlock returns -1 even when the value was written.
        if (lock.release() != 0) {
            VLIBSyslog(LOG_ERR, "%s (%d) Failed to unlock vexainfo(%X)", VEXA_SOURCE, __LINE__, VLIBErrGet());
            return -1;
        }
        return result;
    });
}
