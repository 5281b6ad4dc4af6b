/*
 * Appends each name line of the FTP chroot list to the caller's string list and returns the list's
 * item count. A missing list adds nothing and returns 0.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "ftp/ftp_internal.hpp"
#include "kvfile/kvfile_internal.hpp"
#include "vexa/ftp.h"
#include "vexa/platform/platform.hpp"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

namespace {

int enum_chroot_user(PVLIBSzList* ppList) {
    vexa::UniqueFile in{std::fopen(vexa::platform::path(SZF_FTP_CHROOT_CONF).c_str(), "re")};
    if (!in) {
        if (errno == ENOENT) return 0;
        VLIBSyslog(LOG_ERR, "%s(%d) fopen failed!! err=[%s]\n", "VEXAFTPEnumChrootUser", __LINE__, std::strerror(errno));
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    vexa::kvfile::LineReader reader(in.get());
    std::string name;
    while (reader.next()) {
        // Comment and empty lines are skipped. Names keep the case they were written in.
        if (!vexa::ftp::line_name(reader.line(), name)) continue;
        if (VLIBSzListPush(ppList, name.c_str()) < 0) {
            VLIBSyslog(LOG_ERR, "%s(%d) VLIBSzListPush failed!! err=[%d]", "VEXAFTPEnumChrootUser", __LINE__, VLIBErrGet());
            return -1;
        }
    }
    // Stopping anywhere but the end of the file counts as a read failure.
    if (!reader.at_end()) {
        VLIB_ERR(ERR_READ_FAILED);
        return -1;
    }
    // The count includes any items the list already held before the call.
    return static_cast<int>((*ppList)->nItem);
}

}  // namespace

extern "C" int VEXAFTPEnumChrootUser(PVLIBSzList* ppList) {
    if (!ppList || !*ppList) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return enum_chroot_user(ppList); });
}
