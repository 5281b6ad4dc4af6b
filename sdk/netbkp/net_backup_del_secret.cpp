/*
 * Removes an account's secret from the rsync daemon's secrets file. NetBackupDelSecret checks the
 * name, and del_secret copies every line except those starting with "name:" into a rewrite of the
 * file. The rewrite is committed only when at least one line was dropped; a missing file counts as
 * success.
 */
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "kvfile/kvfile_internal.hpp"
#include "netbkp/netbkp_internal.hpp"
#include "vexa/netbkp.h"
#include "vexa/platform/platform.hpp"
#include "vexa/platform/rewrite.hpp"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

namespace {

// Drops every line of the account in one rewrite: a name listed twice would
// otherwise keep a stale secret that still logs in.
int del_secret(const char* name) {
    const std::string file = vexa::platform::path(SZF_RSYNCD_SECRETS);
    // The colon keeps "bob" from matching lines of "bobby".
    const std::string key = std::string(name) + ":";
    vexa::UniqueFile in{std::fopen(file.c_str(), "re")};
    if (!in) {
        // No secrets file holds no secret of the account.
        if (errno == ENOENT) return 0;
        VLIBSyslog(LOG_ERR, "%s %s(%d): stat(%s) failed! error_code[%d]=[%m]\n", VEXA_SOURCE, "NetBackupDelSecret",
                   __LINE__, SZF_RSYNCD_SECRETS, errno);
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    // Shared exit for each failure after the file opened: logs the key and records the given error
    // code.
    const auto failed = [&](int code) {
        VLIBSyslog(LOG_ERR, "%s %s(%d): VLIBFileSetLine(szFile=[%s], szKey=[%s]) failed (Delete Failed)", VEXA_SOURCE,
                   "NetBackupDelSecret", __LINE__, SZF_RSYNCD_SECRETS, key.c_str());
        VLIB_ERR(code);
        return -1;
    };

    vexa::platform::Rewrite out(in.get(), file);
    if (const int code = out.begin()) return failed(code);
    vexa::kvfile::LineReader reader(in.get());
    bool removed = false;
    while (reader.next()) {
        if (reader.line().starts_with(key)) {
            removed = true;
            continue;
        }
        if (!out.put(reader.line())) return failed(ERR_WRITE_FAILED);
    }
    // Nothing removed leaves the file alone: a clean end of input returns 0, and a read error
    // returns a failure.
    if (!removed) return reader.at_end() ? 0 : failed(ERR_READ_FAILED);
    if (const int code = out.commit(ERR_READ_FAILED)) return failed(code);
    return 0;
}

}  // namespace

extern "C" int NetBackupDelSecret(const char* szName) {
    // Names holding "," or ":" or control bytes are refused before they become the key, so they
    // can't match or split other accounts' lines.
    if (!szName || !vexa::netbkp::usable_name(szName)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return del_secret(szName); });
}
