/*
 * Looks up the Windows domain setting for this host and reports it to a C caller. It reads the
 * [global] section of the SMB configuration into a string hash and checks the security key. For
 * ads it copies the realm value, and for any other value it copies the workgroup value, into the
 * caller's buffer. It also reports whether the host is a domain member. Only when the caller asks,
 * it checks under a shared settings lock whether the runsamba setting is "yes".
 */
#include <strings.h>

#include <cstring>
#include <memory>
#include <string>

#include "vexa/hash.h"
#include "vexa/kvfile.h"
#include "vexa/lock.h"
#include "vexa/section.h"
#include "vexa/support/named_lock.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

namespace {

// Lets UniqueHash free the section hash on each return that follows the successful section read.
struct HashFree {
    void operator()(PVLIBSzHash hash) const noexcept { VLIBSzHashFree(hash); }
};
using UniqueHash = std::unique_ptr<VLIBSzHash, HashFree>;

// Timeout handed to the shared lock on LK_VEXAINFO.
constexpr int kSettingsLockTimeout = 10;

// A lock that cannot be had, or a failed read, counts as "not running" rather than as an error.
// The case of the value is ignored, so "YES" also counts as running.
bool smb_service_on() {
    vexa::NamedLock lock(LK_VEXAINFO, LOCK_SH, kSettingsLockTimeout);
    if (!lock.held()) return false;
    char value[16] = "";
    return VLIBFileGetKeyValue(SZF_VEXA_INFO, "runsamba", value, sizeof value, 0) > 0 &&
           strcasecmp(value, "yes") == 0;
}

}  // namespace

// szName and pIsMember must be non-null and cbName positive, or the call fails with
// ERR_BAD_PARAMETERS. pIsSmbRunning may be null. Example: security "ads" with realm "CORP.LAN"
// gives szName "CORP.LAN" and *pIsMember 1. Security "user" gives the workgroup and 0.
extern "C" int VEXAWinsQuery1(char* szName, int cbName, int* pIsMember, int* pIsSmbRunning) {
    if (szName == nullptr || cbName <= 0 || pIsMember == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        // The raw pointer is passed by address to VLIBFileGetSection, so it is freed by hand on
        // that failure path and only handed to UniqueHash once the read succeeded.
        PVLIBSzHash raw = VLIBSzHashAlloc(0);
        if (raw == nullptr) return -1;
        if (VLIBFileGetSection(SZF_SMB_CONF, "global", &raw) < 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VLIBFileGetSection failed [%X]!!", VEXA_SOURCE, __LINE__, VLIBErrGet());
            VLIBSzHashFree(raw);
            return -1;
        }
        UniqueHash global{raw};
        const char* security = SzVLIBSzHashGetValue(global.get(), "security");
        if (security == nullptr) {
            VLIBSyslog(LOG_ERR, "%s:%d key [security] not found or error!!", VEXA_SOURCE, __LINE__);
            VLIB_ERR(ERR_NOT_FOUND);
            return -1;
        }
        // Only the exact value "ads", in any case, selects the realm key; "domain" still reads the
        // workgroup.
        const bool ads = strcasecmp(security, "ads") == 0;
        const char* domain = SzVLIBSzHashGetValue(global.get(), ads ? "realm" : "workgroup");
        if (domain == nullptr) {
            if (ads)
                VLIBSyslog(LOG_ERR, "%s:%d key [realm] not found or error!!", VEXA_SOURCE, __LINE__);
            else
                VLIBSyslog(LOG_ERR, "%s:%d key [workgroup] not found or error!!", VEXA_SOURCE, __LINE__);
            VLIB_ERR(ERR_NOT_FOUND);
            return -1;
        }
        // The buffer is zero-filled and at most cbName - 1 bytes are copied, so the last byte
        // always stays zero. With cbName 4 and workgroup "WORKGROUP" the caller gets "WOR"; with
        // cbName 1 it gets an empty string.
        std::memset(szName, 0, static_cast<size_t>(cbName));
        std::strncpy(szName, domain, static_cast<size_t>(cbName) - 1);
        *pIsMember = ads || strcasecmp(security, "domain") == 0 ? 1 : 0;
        // Membership is set before this check, so a failed service check still leaves a full
        // result and 0 as the return.
        if (pIsSmbRunning != nullptr) *pIsSmbRunning = smb_service_on() ? 1 : 0;
        return 0;
    });
}
