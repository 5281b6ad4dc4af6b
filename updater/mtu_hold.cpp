// eth0 runs at the standard MTU while the firmware is written: jumbo frames
// are held off for the update and the administrator's setting is put back at
// the end of the run, whatever its outcome.
#include <strings.h>

#include <cstring>
#include <string>

#include "mtu_hold.hpp"
#include "vexa/kvfile.h"
#include "vexa/net.h"

namespace {

constexpr const char* kInterface = "eth0";

bool board_supports_mtu() {
    char support[8] = {};
    return VLIBFileGetKeyValue(SZF_VEXA_INFO_DEFAULT, "supportMTU", support, sizeof support, 0) > 0 &&
           strcasecmp(support, "yes") == 0;
}

}  // namespace

void UPDTHoldEth0Mtu(std::string* restore) {
    restore->clear();
    if (!board_supports_mtu()) return;
    char mtu[16] = {};
    // An empty setting counts as none: there would be nothing to put back.
    if (VLIBFileGetKeyValue(SZF_VEXA_INFO, "eth0_mtu", mtu, sizeof mtu, 0) <= 1) return;
    if (std::strcmp(mtu, NET_MTU_STANDARD) == 0) return;
    // Even a reset that reports a failure may have stored "1500" or changed
    // the running interface (the setting is stored whatever the link did), so
    // the administrator's value is put back at the end in every case.
    VEXANetSetMtuValue(NET_MTU_STANDARD, kInterface);
    *restore = mtu;
}

void UPDTRestoreEth0Mtu(const std::string& value) {
    // A failed restore leaves the standard MTU, which always works; the run
    // has nothing more to do about it.
    VEXANetSetMtuValue(value.c_str(), kInterface);
}
