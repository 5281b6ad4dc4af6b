/*
 * Carries out the two file changes behind a backup server account. NetBackupSetAuthUser reads the
 * "auth users" line of the rsync daemon's configuration and splits it into trimmed, non-empty
 * names. It then adds, renames or removes one name and writes the whole line back.
 * NetBackupSetRsyncdSecrets either hands a delete to NetBackupDelSecret or writes "name:secret"
 * into the secrets file, creating the file if it is absent and otherwise rewriting it with one
 * line per account. Each file is changed on its own, so a caller running both keeps the first
 * change when the second fails.
 */
#include "netbkp/netbkp_internal.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kvfile/kvfile_internal.hpp"
#include "svcconf/svcconf_internal.hpp"
#include "vexa/kvfile.h"
#include "vexa/netbkp.h"
#include "vexa/platform/platform.hpp"
#include "vexa/platform/rewrite.hpp"
#include "vexa/str.h"
#include "vexa/strlist.h"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

namespace vexa::netbkp {

namespace {

// Frees a string list through VLIBSzListFree when a UniqueList is destroyed or reset.
struct ListFree {
    void operator()(PVLIBSzList list) const noexcept { VLIBSzListFree(list); }
};
using UniqueList = std::unique_ptr<VLIBSzList, ListFree>;

constexpr std::string_view kAuthUsersPrefix = "auth users = ";

// The "auth users" line for the entries of list: "auth users = a,b"; with
// no entry, "auth users =".
std::string auth_users_line(const VLIBSzList* list) {
    std::string line(kAuthUsersPrefix);
    for (uint32_t i = 0; i < list->nItem; ++i) {
        line += SzVLIBSzListGet(list, static_cast<int>(i));
        line += ',';
    }
    // Each entry is followed by a comma, and pop_back drops the last one; with no entries it drops
    // the space after "=" instead. Entries a and b give "auth users = a,b".
    line.pop_back();
    return line;
}

// Gives the secrets file the owner, group and mode only the rsync daemon may
// read it with.
void protect_secrets(int fd) {
    // Failures are only logged as warnings; the caller carries on, and the file keeps its previous
    // owner and mode.
    if (fchown(fd, RSYNCD_SECRETS_UID, RSYNCD_SECRETS_GID) != 0 || fchmod(fd, RSYNCD_SECRETS_MODE) != 0) {
        VLIBSyslog(LOG_WARNING, "%s %s(%d): can not protect %s! error_code[%d]=[%m]", VEXA_SOURCE,
                   "NetBackupSetRsyncdSecrets", __LINE__, SZF_RSYNCD_SECRETS, errno);
    }
}

}  // namespace

// name must not be null; every caller checks that first.
bool usable_name(const char* name) {
    return name[0] != '\0' && !svcconf::has_control_byte(name) && !std::strpbrk(name, ",:");
}

int NetBackupSetAuthUser(const char* szOldName, const char* szNewName, int op) {
    UniqueList list{PslVLIBSzListAlloc(1024)};
    if (!list) {
        VLIBSyslog(LOG_ERR, "%s %s(%d) : PslVLIBSzListAlloc() failed", VEXA_SOURCE, __func__, __LINE__);
        return -1;
    }

    char line[1024] = {};
    // A negative result means the file could not be read; 0 means there is no "auth users" line,
    // and one is added below.
    const int found = VLIBFileGetLine(SZF_RSYNCD_CONF, SZ_RSYNCD_AUTH_USERS, line, sizeof line, 0);
    if (found < 0) {
        VLIBSyslog(LOG_ERR, "%s %s(%d): VLIBFileGetLine(szStrFile=[%s], szKey=[auth users]) failed", VEXA_SOURCE,
                   __func__, __LINE__, SZF_RSYNCD_CONF);
        return -1;
    }
    if (found == 0) {
        // Deleting from a missing line has nothing to remove. Add and modify create a line holding
        // only the new name, for example "auth users = bob".
        if (op == NETBKP_OP_DELETE) return 0;
        const std::string added = std::string(kAuthUsersPrefix) + szNewName;
        if (VLIBFileAddLine(SZF_RSYNCD_CONF, nullptr, added.c_str(), OP_ADD_AFTER) != 1) {
            VLIBSyslog(LOG_ERR, "%s %s(%d): VLIBFileAddLine(szStrFile=[%s], szLine=[%s]) failed", VEXA_SOURCE,
                       __func__, __LINE__, SZF_RSYNCD_CONF, added.c_str());
            return -1;
        }
        return 0;
    }

    // value points just past "=", at the list text, which is trimmed in place.
    char* value = std::strchr(line, '=') + 1;
    if (VLIBStrTrimSpace(value, nullptr) < 0) {
        VLIBSyslog(LOG_ERR, "%s %s(%d): VLIBStrTrimSpace(szInputStr=[%s]) failed", VEXA_SOURCE, __func__, __LINE__,
                   value);
        return -1;
    }
    // Entries are taken trimmed and empty ones dropped, so that "a, b" finds b
    // and an empty line gains no empty entry.
    {
        // VLIBStrTok takes the list by its address, so ownership goes to the raw pointer for the
        // call and is taken back right after, before the result is checked, so the list is still
        // freed on failure.
        PVLIBSzList raw = list.release();
        const int split = VLIBStrTok(value, ",", &raw);
        list.reset(raw);
        if (split < 0) return -1;
    }
    UniqueList entries{PslVLIBSzListAlloc(1024)};
    if (!entries) return -1;
    for (uint32_t i = 0; i < list->nItem; ++i) {
        std::string entry = SzVLIBSzListGet(list.get(), static_cast<int>(i));
        if (VLIBStrTrimSpace(entry.data(), nullptr) < 0) return -1;
        // Trimming works in the string's own buffer and can end the text early. Resizing to strlen
        // makes the length match, so " b" becomes "b" and " " becomes empty.
        entry.resize(std::strlen(entry.c_str()));
        if (entry.empty()) continue;
        PVLIBSzList raw = entries.release();
        const int pushed = VLIBSzListPush(&raw, entry.c_str());
        entries.reset(raw);
        if (pushed < 0) return -1;
    }

    // Positions in the cleaned list, or -1 when a name is absent or not given.
    const int old_at = szOldName ? VLIBSzListCaseFind(entries.get(), szOldName) : -1;
    const int new_at = szNewName ? VLIBSzListCaseFind(entries.get(), szNewName) : -1;
    const auto push_new = [&] {
        PVLIBSzList raw = entries.release();
        const int pushed = VLIBSzListPush(&raw, szNewName);
        entries.reset(raw);
        if (pushed < 0) {
            VLIBSyslog(LOG_ERR, "%s %s(%d): VLIBSzListPush() failed!! szNewRsyncName=%s", VEXA_SOURCE, __func__,
                       __LINE__, szNewName);
            return false;
        }
        return true;
    };
    switch (op) {
        case NETBKP_OP_ADD:
            if (new_at >= 0) return 0;  // listed already: the line stays as it is
            if (!push_new()) return -1;
            break;
        case NETBKP_OP_MODIFY:
            // When the old name is not listed, modify acts like add: the new name is added unless
            // it is already there.
            if (old_at < 0) {
                if (new_at < 0 && !push_new()) return -1;
            } else if (new_at >= 0 && new_at != old_at) {
                // Renamed onto a name listed already: one entry is enough.
                if (!SzVLIBSzListRemove(entries.get(), old_at)) return -1;
            } else {
                // The old name is listed and the new one is absent or the same entry, so the entry
                // is overwritten in place and keeps its position. For example, a,b with a renamed
                // to c gives c,b.
                PVLIBSzList raw = entries.release();
                const int set = VLIBSzListSet(&raw, old_at, szNewName);
                entries.reset(raw);
                if (set < 0) {
                    VLIBSyslog(LOG_ERR,
                               "%s %s(%d): VLIBSzListSet() failed!! \t\t\t\t\t   szOldName=[%s], szNewRsyncName=[%s]",
                               VEXA_SOURCE, __func__, __LINE__, szOldName, szNewName);
                    return -1;
                }
            }
            break;
        default:  // NETBKP_OP_DELETE
            // Deleting a name that is not listed still rewrites the line; a failed removal is only
            // logged.
            if (old_at >= 0 && !SzVLIBSzListRemove(entries.get(), old_at)) {
                VLIBSyslog(LOG_ERR, "%s %s(%d): SzVLIBSzListRemove() failed!! szOldName=%s", VEXA_SOURCE, __func__,
                           __LINE__, szOldName);
            }
            break;
    }

    // The line is rebuilt from the list, so stray spaces and empty entries of the old line
    // disappear; with every name removed it becomes "auth users =".
    const std::string rebuilt = auth_users_line(entries.get());
    if (VLIBFileSetLine(SZF_RSYNCD_CONF, SZ_RSYNCD_AUTH_USERS, rebuilt.c_str(), OP_FIND_PREFIX) < 1) {
        VLIBSyslog(LOG_ERR, "%s %s(%d): VLIBFileSetLine(szFile=[%s], szKey=[auth users]) failed", VEXA_SOURCE,
                   __func__, __LINE__, SZF_RSYNCD_CONF);
        return -1;
    }
    return 0;
}

int NetBackupSetRsyncdSecrets(const char* szOldName, const char* szNewName, const char* szSecret, int op) {
    // A delete goes through NetBackupDelSecret, which drops every line of the old name.
    if (op == NETBKP_OP_DELETE) return NetBackupDelSecret(szOldName) == 0 ? 0 : -1;
    if (!szNewName || !szSecret) {
        VLIBSyslog(LOG_ERR, "%s %s(%d) : bad argument", VEXA_SOURCE, __func__, __LINE__);
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    // For example, bob with secret pw gives the line "bob:pw".
    const std::string entry = std::string(szNewName) + ":" + szSecret;
    const std::string file = platform::path(SZF_RSYNCD_SECRETS);

    UniqueFile in{std::fopen(file.c_str(), "re")};
    // Only a missing file is created here; any other open failure falls through to the error
    // below.
    if (!in && errno == ENOENT) {
        // Readable by its writer alone until it has its final owner and mode,
        // and put in place only if no other file took the name meanwhile.
        const svcconf::NewFile how{RSYNCD_SECRETS_MODE, true, RSYNCD_SECRETS_UID, RSYNCD_SECRETS_GID};
        switch (svcconf::create_exclusive(file, entry + "\n", how)) {
            case svcconf::Created::done: return 0;
            case svcconf::Created::failed_open:
                VLIBSyslog(LOG_ERR, "%s %s(%d): VEXAFOpen(%s, \"w\") failed! error_code[%d]=[%m]", VEXA_SOURCE,
                           __func__, __LINE__, SZF_RSYNCD_SECRETS, errno);
                VLIB_ERR(ERR_OPEN_FAILED);
                return -1;
            case svcconf::Created::failed_write:
                VLIBSyslog(LOG_ERR, "%s: %s(%d) - writing %s failed! error_code[%d]=[%m]", VEXA_SOURCE, __func__,
                           __LINE__, SZF_RSYNCD_SECRETS, errno);
                VLIB_ERR(ERR_WRITE_FAILED);
                return -1;
            case svcconf::Created::exists: break;
        }
        // Another file took the name first, so it is reopened and the entry is merged into it like
        // any existing file.
        in.reset(std::fopen(file.c_str(), "re"));
    }
    if (!in) {
        VLIBSyslog(LOG_ERR, "%s %s(%d): stat(%s) failed! error_code[%d]=[%m]", VEXA_SOURCE, __func__, __LINE__,
                   SZF_RSYNCD_SECRETS, errno);
        VLIB_ERR(ERR_STAT_FAILED);
        return -1;
    }
    // The rewrite takes over the target's owner and mode: protect the target
    // first, so the new file is never readable by others either.
    protect_secrets(fileno(in.get()));

    // One line per account: the first line of the new or the old name is
    // replaced, any further line of either name dropped, and without one the
    // line is appended.
    const std::string new_key = std::string(szNewName) + ":";
    // Without an old name both keys are the new one, so only that account's lines are matched.
    const std::string old_key = szOldName ? std::string(szOldName) + ":" : new_key;
    const auto fail = [&](int code) {
        VLIBSyslog(LOG_ERR, "%s %s(%d):can not set %s's password", VEXA_SOURCE, __func__, __LINE__, szNewName);
        VLIB_ERR(code);
        return -1;
    };
    platform::Rewrite out(in.get(), file);
    if (const int code = out.begin()) return fail(code);
    kvfile::LineReader reader(in.get());
    bool written = false;
    while (reader.next()) {
        const std::string_view raw = reader.line();
        // Example: with new bob, old ann and the lines "ann:x", "carl:y", "bob:z", the output is
        // "bob:<secret>", "carl:y". The first match is replaced and the later one dropped.
        if (raw.starts_with(new_key) || raw.starts_with(old_key)) {
            if (!written && !out.put_line(entry)) return fail(ERR_WRITE_FAILED);
            written = true;
            continue;
        }
        if (!out.put(raw)) return fail(ERR_WRITE_FAILED);
    }
    // Neither name was present, so the entry goes at the end of the file.
    if (!written && !out.put_line(entry)) return fail(ERR_WRITE_FAILED);
    if (const int code = out.commit(ERR_READ_FAILED)) return fail(code);
    return 0;
}

}  // namespace vexa::netbkp
