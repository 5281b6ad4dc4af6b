#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "kvfile/kvfile_internal.hpp"
#include "user_internal.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/platform/rewrite.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

using namespace vexa::user;

namespace {

// One text file being written through its rewrite.
struct DumpFile {
    const char* file;
    bool holds_hashes;
    mode_t fresh_mode;  // the mode of a file that does not exist yet
    std::optional<vexa::platform::Rewrite> out;
};

// In the order the files are renamed into place.
enum { kSmb, kShadow, kPasswd, kConf, kFiles };

bool open_temp(DumpFile& dump) {
    dump.out.emplace(vexa::platform::path(dump.file), dump.fresh_mode);
    // Hash files are never readable by others, whatever the old file allowed.
    if (dump.holds_hashes) dump.out->hide_from_others();
    if (dump.out->begin() != 0) {
        dump.out.reset();
        return false;
    }
    return true;
}

// Flushes, gives the file the owner, group and mode of the one it replaces,
// and syncs it.
bool finish(DumpFile& dump) {
    if (dump.out->finish(0) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d fsync() failed!! errno=%d/%m", VEXA_SOURCE, __LINE__, errno);
        VLIB_ERR(ERR_WRITE_FAILED);
        return false;
    }
    return true;
}

bool write_line(DumpFile& dump, const std::string& line) { return dump.out->put(line + "\n"); }

bool has_sync_times(PUSER_DB set) {
    for (const StoreSpec& spec : kStores) {
        void* buffer = nullptr;
        const int rc = VEXABDbConfSyncTimeGet(set->*spec.member, &buffer);
        std::free(buffer);
        if (rc != 0) return false;
    }
    return true;
}

// Writes every local account, in the order of the uid store.
bool write_accounts(PUSER_DB set, DumpFile* files) {
    if (VEXABDbCursorSetType(set->pPWDUID, BDB_CURSOR_FIRST) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXABDbCursorSetType() failed, vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                   VLIBErrGet());
        return false;
    }
    bool ok = true;
    const bool read = walk_text(set->pPWDUID, [&](const std::string&, const std::string& name) {
        if (is_domain_name(name)) return true;
        if (const auto line = get_text(set->pPWDName, name)) {
            ok = ok && write_line(files[kPasswd], *line);
        } else {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbGet(pUserDb->pPWDName) [%s] failed. vexaerr=0x%04X", VEXA_SOURCE,
                       __LINE__, name.c_str(), VLIBErrGet());
        }
        if (const auto line = get_text(set->pPWDShadow, name)) {
            ok = ok && write_line(files[kShadow], *line);
        } else {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbGet(pUserDb->pPWDShadow) [%s] failed. vexaerr=0x%04X", VEXA_SOURCE,
                       __LINE__, name.c_str(), VLIBErrGet());
        }
        if (const auto line = get_text(set->pPWDVexaser, name)) ok = ok && write_line(files[kConf], *line);
        if (const auto line = get_text(set->pPWDSMB, name)) ok = ok && write_line(files[kSmb], *line);
        return ok;
    });
    // Only the end of the store ends the walk: a failed read would leave the
    // files short of every account after it.
    if (!read) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXABDbCursorGet() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
        ok = false;
    }
    if (!ok && VLIBErrGet() == 0) VLIB_ERR(ERR_WRITE_FAILED);
    return ok;
}

bool rename_temp_files(DumpFile* files) {
    for (int i = 0; i < kFiles; ++i) {
        if (files[i].out->publish() != 0) {
            VLIBSyslog(LOG_WARNING, "%s:%d rename %s file failed!", VEXA_SOURCE, __LINE__,
                       vexa::platform::rewrite_temp_name(files[i].file).c_str());
            VLIB_ERR(ERR_RENAME_FAILED);
            return false;
        }
    }
    return true;
}

int dump(PUSER_DB set) {
    // A set without its sync times was never completely built: written out,
    // it could empty the account files.
    if (!has_sync_times(set)) {
        VLIBSyslog(LOG_ERR, "%s:%d the user db was never completely built, not dumped", VEXA_SOURCE, __LINE__);
        VLIB_ERR(ERR_DB_INVALID);
        return -1;
    }
    DumpFile files[kFiles] = {
        {SZF_USER_SMBPASSWD, true, 0600, {}},
        {SZF_USER_SHADOW, true, 0600, {}},
        {SZF_USER_PASSWD, false, 0644, {}},
        {SZF_USER_CONF, false, 0644, {}},
    };
    bool ok = true;
    for (DumpFile& file : files) {
        if (!open_temp(file)) {
            VLIBSyslog(LOG_ERR, "%s:%d fail to open file[%s]", VEXA_SOURCE, __LINE__,
                       vexa::platform::rewrite_temp_name(file.file).c_str());
            VLIB_ERR(ERR_OPEN_FAILED);
            ok = false;
            break;
        }
    }
    if (ok) {
        void* buffer = nullptr;
        int size = 0;
        int32_t current = 0;
        if (VEXABDbGet(set->pPWDUID, SZK_USER_CURRENT_UID, CB_USER_CURRENT_UID, &buffer, &size) != 0 ||
            size != static_cast<int>(sizeof current)) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbGet() failed, vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
            if (size != 0) VLIB_ERR(ERR_BAD_FORMAT);
            ok = false;
        } else {
            std::memcpy(&current, buffer, sizeof current);
        }
        std::free(buffer);
        ok = ok && write_line(files[kConf], "#$" SZK_USER_UID_INDEX "$" + std::to_string(current) + "$") &&
             write_line(files[kConf], kConfComment);
    }
    ok = ok && write_accounts(set, files);
    for (DumpFile& file : files) ok = ok && finish(file);
    // Whatever is not renamed into place is dropped with its rewrite.
    if (!ok || !rename_temp_files(files)) return -1;
    if (!conf_sync_time_set(set)) {
        VLIBSyslog(LOG_ERR, "%s:%d UserDbConfSyncTimeSet() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                   VLIBErrGet());
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXAUserDBDump(PUSER_DB pUserDb) {
    if (pUserDb == nullptr || pUserDb->pPWDName == nullptr || pUserDb->pPWDUID == nullptr ||
        pUserDb->pPWDSMB == nullptr || pUserDb->pPWDVexaser == nullptr || pUserDb->pPWDShadow == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return dump(pUserDb); });
}
