// The language keys follow the device's sales region: devices of region "M"
// keep only Japanese settings, the others drop them.
#include "migration_steps.hpp"
#include "vexa/error.h"
#include "vexa/kvfile.h"
#include "vexa/serial.h"
#include "vexa/support/named_lock.hpp"
#include "vexa/syslog.h"

namespace migration {

namespace {

struct LanguageKey {
    const char* key;
    const char* default_value;
};

// Each key is reset to its default only when its setting does not match the device's region.
constexpr LanguageKey kLanguageKeys[] = {
    {"language", "def"},
    {"maillang", "enu"},
    {"codepage", "enu"},
};

void log_set_failure(const char* key) {
    VLIBSyslog(LOG_ERR, "%s:%d Failed to set %s to vexainfo. vexaerr=0x%04X", kSource, __LINE__, key, VLIBErrGet());
}

}  // namespace

bool ResetLanguageKeys() {
    const bool region_m = VEXASerialRegionGet() == SERIAL_REGION_M;
    const vexa::NamedLock lock(LK_VEXAINFO);
    bool ok = true;
    for (const LanguageKey& entry : kLanguageKeys) {
        // Without the lock every key is still visited, so each one gets its own failure line and
        // the result is false.
        if (!lock.held()) {
            log_set_failure(entry.key);
            ok = false;
            continue;
        }
        const bool japanese = VLIBFileCheckKeyValue(kVexaInfo, entry.key, "jpn") == 1;
        // A key is kept when being "jpn" matches the region. For example, a region "M" device
        // holding "enu" gives false against true, so the key is reset to its default.
        if (japanese == region_m) continue;
        if (VEXAINFOSetKeyValue(entry.key, entry.default_value) != 0) {
            log_set_failure(entry.key);
            ok = false;
        }
    }
    // A failed set does not stop the keys after it.
    return ok;
}

}  // namespace migration
