#include <cstring>
#include <string>
#include <vector>

#include "netbkp/netbkp_internal.hpp"
#include "vexa/kvfile.h"
#include "vexa/netbkp.h"
#include "vexa_private.h"

namespace {

int get_server_passwd(const char* name, char* out, int out_size) {
    // "admin" is kept under "root". The key is matched at the start of a line
    // only: anywhere else "root:" would also find "xroot:" or text inside
    // another account's secret.
    const std::string key = std::string(std::strcmp(name, "admin") == 0 ? "root" : name) + ":";
    std::vector<char> line(CB_RSYNCD_SECRET_LINE, '\0');
    const int found = VLIBFileGetLine(SZF_RSYNCD_SECRETS, key.c_str(), line.data(), static_cast<int>(line.size()),
                                      OP_FIND_PREFIX);
    if (found <= 0) {
        VLIBSyslog(LOG_ERR, "%s(%d):can not get rsync server password! ", "VEXANetBackupGetServerPasswd", __LINE__);
        if (found == 0) VLIB_ERR(ERR_NOT_FOUND);
        return -1;
    }
    const char* colon = std::strchr(line.data(), ':');
    if (!colon) {
        VLIBSyslog(LOG_ERR, "%s(%d): %s format error! ", "VEXANetBackupGetServerPasswd", __LINE__, SZF_RSYNCD_SECRETS);
        VLIB_ERR(ERR_BAD_FORMAT);
        return -1;
    }
    // A secret cut to the buffer would be a different secret: refuse instead.
    const size_t length = std::strlen(colon + 1);
    if (length >= static_cast<size_t>(out_size)) {
        VLIB_ERR(ERR_BUFFER_TOO_SMALL);
        return -1;
    }
    std::memcpy(out, colon + 1, length + 1);
    return 0;
}

}  // namespace

extern "C" int VEXANetBackupGetServerPasswd(const char* szName, char* szOut, int cbOut) {
    if (!szName || !szOut || cbOut <= 0 || !vexa::netbkp::usable_name(szName)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return get_server_passwd(szName, szOut, cbOut); });
}
