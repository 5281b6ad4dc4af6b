// The FTP server of the new firmware serves at most 128 passive ports: a wider
// range kept by old firmware is cut at its upper end.
#include <climits>
#include <cstdlib>
#include <string>

#include "preflash_steps.hpp"
#include "vexa/kvfile.h"
#include "vexa/lock.h"
#include "vexa/support/named_lock.hpp"
#include "vexa/syslog.h"

namespace preflash {

namespace {

constexpr const char* kStep = "UpdateFTPPassivePortRange";
constexpr long long kMaxPorts = 128;

// A port key as a number: an absent key, or text that is no number, is 0.
// Numbers beyond an int are held at its limits, so the range arithmetic
// cannot overflow. False on a read error.
bool read_port(const char* key, long long* port) {
    char value[128] = {};
    if (VLIBFileGetKeyValue(kVexaInfo, key, value, sizeof value, 0) < 0) return false;
    const long long number = std::strtoll(value, nullptr, 10);
    *port = number < INT_MIN ? INT_MIN : number > INT_MAX ? INT_MAX : number;
    return true;
}

}  // namespace

bool UpdateFTPPassivePortRange() {
    // Held while the range is read and cut, when it can be had; storing the
    // new upper port takes it in any case.
    const vexa::NamedLock lock(LK_VEXAINFO);
    long long low = 0;
    long long high = 0;
    if (!read_port("ftplowport", &low)) {
        VLIBSyslog(LOG_ERR, "%s:%d(%s) VLIBFileGetKeyValue(SZF_VEXA_INFO, SZK_FTP_LOW_PORT) fail", kSource, __LINE__,
                   kStep);
        return false;
    }
    if (!read_port("ftphighport", &high)) {
        VLIBSyslog(LOG_ERR, "%s:%d(%s) VLIBFileGetKeyValue(SZF_VEXA_INFO, SZK_FTP_HIGH_PORT) fail", kSource, __LINE__,
                   kStep);
        return false;
    }
    if (high - low + 1 <= kMaxPorts) return true;

    const std::string cut = std::to_string(low + kMaxPorts - 1);
    if (VEXAINFOSetKeyValue("ftphighport", cut.c_str()) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d(%s) VEXAINFOSetKeyValue(SZK_FTP_HIGH_PORT, szBuf=[%s]) fail", kSource, __LINE__,
                   kStep, cut.c_str());
        return false;
    }
    return true;
}

}  // namespace preflash
