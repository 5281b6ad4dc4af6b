#include <string>

#include "net/net_internal.hpp"
#include "vexa/kvfile.h"
#include "vexa/lock.h"
#include "vexa_private.h"

namespace {

// LK_VEXAINFO, exclusive, without blocking in the kernel.
constexpr int kVexaInfoExclusive = LK_VEXAINFO | LOCK_EX | LOCK_NB;
constexpr int kLockSeconds = 5;

}  // namespace

extern "C" int VEXANetConfSetMtuValue(const char* mtu, const char* interface) {
    if (!mtu || !interface || vexa::net::name_too_long(interface)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (VLIBFileLock(kVexaInfoExclusive, kLockSeconds) != 0) {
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
    if (VLIBFileUnlock(LK_VEXAINFO) != 0) {
        VLIBSyslog(LOG_ERR, "%s (%d) Failed to unlock vexainfo(%X)", VEXA_SOURCE, __LINE__, VLIBErrGet());
        return -1;
    }
    return result;
}
