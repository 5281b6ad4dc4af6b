/*
 * Removes the requested names from the FTP chroot list, matching by folded case, by rewriting the
 * file without them. A missing list has nothing to remove and returns 0.
 */
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "ftp/ftp_internal.hpp"
#include "vexa/ftp.h"
#include "vexa/platform/platform.hpp"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

namespace {

int delete_chroot_user(const VLIBSzList* pList) {
    // Keys are folded, so a request for "bob" also drops a "BOB" line.
    std::unordered_set<std::string> gone;
    for (uint32_t i = 0; i < pList->nItem; ++i) {
        const char* name = SzVLIBSzListGet(pList, static_cast<int>(i));
        // A null item ends the call with -1 before the file is opened, leaving the list untouched.
        if (!name) return -1;
        gone.insert(vexa::ftp::fold(name));
    }

    const std::string file = vexa::platform::path(SZF_FTP_CHROOT_CONF);
    vexa::UniqueFile in{std::fopen(file.c_str(), "re")};
    if (!in) {
        if (errno == ENOENT) return 0;
        VLIBSyslog(LOG_ERR, "%s(%d) fopen failed!! err=[%s]\n", "VEXAFTPDeleteChrootUser", __LINE__,
                   std::strerror(errno));
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    // Keeps each line whose folded name is not in gone, and appends no names.
    const int code = vexa::ftp::rewrite(
        in.get(), file, [&](const std::string& name) { return !gone.contains(vexa::ftp::fold(name)); },
        [] { return std::vector<std::string>(); });
    if (code) {
        VLIB_ERR(code);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXAFTPDeleteChrootUser(const VLIBSzList* pList) {
    if (!pList) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return delete_chroot_user(pList); });
}
