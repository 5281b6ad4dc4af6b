/*
 * Applies an MTU to the running interface through a control socket, without storing the setting.
 * Returns 0, or -1 after logging errno and recording the error.
 */
#include <cstdlib>

#include "net/net_internal.hpp"
#include "vexa/platform/net_device.hpp"
#include "vexa_private.h"

extern "C" int VEXANetSetMtuEth(const char* mtu, const char* interface) {
    if (!mtu || !interface || vexa::net::name_too_long(interface)) {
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
        // std::atoi turns the text into a number; text with no leading digits gives 0, which is
        // passed on as it is.
        if (control.set_mtu(interface, std::atoi(mtu)) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d Failed to set MTU %s of %s, errno=%m", VEXA_SOURCE, __LINE__, mtu, interface);
            VLIB_ERR(ERR_OPERATION_FAILED);
            return -1;
        }
        return 0;
    });
}
