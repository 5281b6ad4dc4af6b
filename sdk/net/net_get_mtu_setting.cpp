/*
 * Reads an interface's current MTU through a control socket. Returns -1 for a null or over-long
 * name or a socket that won't open, 0 when the query fails, and otherwise the MTU, so callers must
 * test for a value above 0.
 */
#include "net/net_internal.hpp"
#include "vexa/platform/net_device.hpp"
#include "vexa_private.h"

extern "C" int VEXANetGetMtuSetting(const char* interface) {
    if (!interface) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (vexa::net::name_too_long(interface)) {
        VLIBSyslog(LOG_ERR, "%s:%d interface name is too long", VEXA_SOURCE, __LINE__);
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        vexa::platform::NetControl control;
        if (control.open() != 0) {
            VLIB_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        int mtu = 0;
        if (control.get_mtu(interface, &mtu) != 0) {
            VLIB_ERR(ERR_OPERATION_FAILED);
            return 0;
        }
        return mtu;
    });
}
