/*
 * Fills VEXAETHINFO with an interface's link speed, duplex and MTU. Speed and duplex come from the
 * link query on a control socket, and the MTU comes from VEXANetGetMtuSetting. Returns 0 only when
 * the MTU was read.
 */
#include <cerrno>

#include "net/net_internal.hpp"
#include "vexa/platform/net_device.hpp"
#include "vexa_private.h"

namespace {

// Only 10, 100 and 1000 Mbit/s pass through; any other reading, such as 2500 or an unknown speed,
// is reported as -1.
int speed_of(std::uint32_t speed) { return speed == 10 || speed == 100 || speed == 1000 ? static_cast<int>(speed) : -1; }

// 0 and 1 pass through unchanged; anything else becomes -1.
int duplex_of(std::uint8_t duplex) { return duplex == 0 || duplex == 1 ? duplex : -1; }

}  // namespace

extern "C" int VEXANetGetEthInfo(VEXAETHINFO* info, const char* interface) {
    if (!info || !interface || vexa::net::name_too_long(interface)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        vexa::platform::NetControl control;
        if (control.open() != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d Failed to open socket, errno=%m", VEXA_SOURCE, __LINE__);
            VLIB_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        vexa::platform::EthLink link;
        if (control.get_link(interface, &link) == 0) {
            info->speed = speed_of(link.speed);
            info->duplex = duplex_of(link.duplex);
        } else if (errno != EOPNOTSUPP) {
            // A driver without Ethernet tool support still has an MTU; anything
            // else means the interface cannot be asked at all.
            VLIBSyslog(LOG_ERR, "%s:%d Failed to get settings of %s, errno=%m", VEXA_SOURCE, __LINE__, interface);
            VLIB_ERR(errno == ENODEV ? ERR_NO_SUCH_DEVICE : ERR_OPERATION_FAILED);
            return -1;
        }
        // VEXANetGetMtuSetting gives -1 for a socket that won't open and 0 for a failed query, so
        // both count as failure here. When the link query was unsupported, speed and duplex keep
        // whatever the caller had put there.
        const int mtu = VEXANetGetMtuSetting(interface);
        if (mtu <= 0) {
            info->mtu = -1;
            VLIBSyslog(LOG_ERR, "%s:%d Failed to get MTU of %s", VEXA_SOURCE, __LINE__, interface);
            VLIB_ERR(ERR_OPERATION_FAILED);
            return -1;
        }
        info->mtu = mtu;
        return 0;
    });
}
