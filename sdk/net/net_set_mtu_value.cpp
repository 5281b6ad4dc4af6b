#include <unistd.h>

#include "net/net_internal.hpp"
#include "vexa_private.h"

namespace {

constexpr int kGigabit = 1000;
// Time for the link to come back after its MTU changed.
constexpr unsigned kSettleSeconds = 5;

}  // namespace

extern "C" int VEXANetSetMtuValue(const char* mtu, const char* interface) {
    if (!mtu || !interface || vexa::net::name_too_long(interface)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    bool failed = false;
    VEXAETHINFO info{};
    if (VEXANetGetEthInfo(&info, interface) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d Can not get EthInfo(%X).", VEXA_SOURCE, __LINE__, VLIBErrGet());
        info.speed = 100;
        failed = true;
    }
    // Jumbo frames only work on a gigabit link; on a slower one the setting
    // is only stored, to be applied when the link runs at 1000 Mbit/s.
    if (info.speed == kGigabit) {
        if (VEXANetSetMtuEth(mtu, interface) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d Failed to ifconfig MTU Value(0x%04X)", VEXA_SOURCE, __LINE__, VLIBErrGet());
            failed = true;
        }
        for (unsigned left = kSettleSeconds; left > 0;) left = sleep(left);
    }
    if (VEXANetConfSetMtuValue(mtu, interface) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d Failed to ifconfig MTU Value(0x%04X)", VEXA_SOURCE, __LINE__, VLIBErrGet());
        return -1;
    }
    return failed ? -1 : 0;
}
