/*
 * Writes a set back out as the group file and the group description file through two rewrites that
 * are opened together. The name and description stores are first loaded into maps. The gid store
 * is then walked in its own order, and each non-domain group has its line written to the group
 * file and its description line, if it has one, written to the description file. The group file
 * starts with an index line that holds the stored current gid. Only after both files are finished
 * are they published, and then their times are recorded in the stores.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>

#include "group_internal.hpp"
#include "kvfile/kvfile_internal.hpp"
#include "vexa/group.h"
#include "vexa/platform/platform.hpp"
#include "vexa/platform/rewrite.hpp"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

using namespace vexa::group;
using vexa::user::walk_text;

namespace {

// One output file: its name, and the rewrite that replaces it once dump creates it.
struct DumpFile {
    const char* file;
    std::optional<vexa::platform::Rewrite> out;
};

// Flushes, gives the file the owner, group and mode of the one it replaces
// and syncs it, so that a full disk or a crash never leaves a short group
// file in place.
bool finish(DumpFile& dump) {
    // ENOSPC is mapped to ERR_NO_SPACE so that a full disk can be told apart from other write
    // errors.
    if (dump.out->finish(0) != 0) {
        const int err = errno;
        VLIBSyslog(LOG_ERR, "%s:%d fflush() failed!! errno=%d/%m", VEXA_SOURCE, __LINE__, err);
        VLIB_ERR(err == ENOSPC ? ERR_NO_SPACE : ERR_WRITE_FAILED);
        return false;
    }
    return true;
}

bool write_line(DumpFile& dump, const std::string& line) { return dump.out->put(line + "\n"); }

// Every record of a store, key to value, special records left out.
bool load(PVEXABDB store, std::unordered_map<std::string, std::string>* records) {
    // The walk starts from the first record, whatever position the cursor held before.
    if (VEXABDbCursorSetType(store, BDB_CURSOR_FIRST) != 0) return false;
    // If a key repeats, the value read last is kept.
    return walk_text(store, [&](const std::string& key, const std::string& value) {
        (*records)[key] = value;
        return true;
    });
}

bool write_groups(PGROUP_DB set, DumpFile& group, DumpFile& desc) {
    std::unordered_map<std::string, std::string> lines;
    std::unordered_map<std::string, std::string> descs;
    if (!load(set->pGRPName, &lines) || !load(set->pGRPDesc, &descs)) return false;
    void* buffer = nullptr;
    int size = 0;
    int32_t current = 0;
    // The current gid is stored as raw bytes of an int32_t, so a value of any other size counts as
    // a bad record.
    if (VEXABDbGet(set->pGRPGID, SZK_GROUP_CURRENT_GID, CB_GROUP_CURRENT_GID, &buffer, &size) != 0 ||
        size != static_cast<int>(sizeof current)) {
        std::free(buffer);
        // A failed get that read nothing keeps the get's own error code.
        if (size != 0) VLIB_ERR(ERR_BAD_FORMAT);
        return false;
    }
    std::memcpy(&current, buffer, sizeof current);
    std::free(buffer);
    // For a current gid of 70000 the line is "#$", then the index key, then "$70000$".
    if (!write_line(group, "#$" SZK_GROUP_GID_INDEX "$" + std::to_string(current) + "$")) return false;

    if (VEXABDbCursorSetType(set->pGRPGID, BDB_CURSOR_FIRST) != 0) return false;
    bool written = true;
    // Only the end of the store ends the walk: anything else would leave the
    // file short of every group after it.
    const bool read = walk_text(set->pGRPGID, [&](const std::string&, const std::string& name) {
        // Domain groups stay in the stores but are left out of both files.
        if (is_domain_name(name)) return true;
        const auto line = lines.find(name);
        // A gid entry that names a group missing from the name store stops the whole dump.
        if (line == lines.end()) {
            VLIBSyslog(LOG_ERR, "%s:%d SzVLIBSzHashGetValue(%s) failed", VEXA_SOURCE, __LINE__, name.c_str());
            VLIB_ERR(ERR_NOT_FOUND);
            written = false;
            return false;
        }
        const auto text = descs.find(name);
        // A group with no description entry writes only its group line.
        written = write_line(group, line->second) && (text == descs.end() || write_line(desc, text->second));
        return written;
    });
    return read && written;
}

int dump(PGROUP_DB set) {
    // The files are opened in this order, group first and then description, and write_groups
    // receives files[0] and files[1] by position.
    DumpFile files[2] = {{SZF_GROUP, {}}, {SZF_GROUP_DESC, {}}};
    for (DumpFile& file : files) {
        file.out.emplace(vexa::platform::path(file.file), 0644);
        if (file.out->begin() != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d Fail to open file[%s]", VEXA_SOURCE, __LINE__,
                       vexa::platform::rewrite_temp_name(file.file).c_str());
            VLIB_ERR(ERR_OPEN_FAILED);
            return -1;
        }
    }
    if (!write_groups(set, files[0], files[1])) {
        // A failure that set no error code is reported as a write failure.
        if (VLIBErrGet() == 0) VLIB_ERR(ERR_WRITE_FAILED);
        return -1;
    }
    // Both files are finished before either is published, so a flush failure leaves both live
    // files as they were.
    for (DumpFile& file : files)
        if (!finish(file)) return -1;
    for (DumpFile& file : files) {
        // If the second publish fails, the first file has already been replaced.
        if (file.out->publish() != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d Rename [%s]->[%s] fail, errno=%d/%m", VEXA_SOURCE, __LINE__,
                       vexa::platform::rewrite_temp_name(file.file).c_str(), file.file, errno);
            VLIBSyslog(LOG_ERR, "%s:%d GROUPIRenameTempFiles() failed!! errno=%d/%m", VEXA_SOURCE, __LINE__, errno);
            VLIB_ERR(ERR_RENAME_FAILED);
            return -1;
        }
    }
    // Passing null streams makes the times come from the files just published.
    if (GroupDbConfSyncTimeSet(set, nullptr, nullptr) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d GroupDbConfSyncTimeSet() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                   VLIBErrGet());
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXAGroupDBDump(PGROUP_DB pGroupDb) {
    if (pGroupDb == nullptr || pGroupDb->pGRPName == nullptr || pGroupDb->pGRPGID == nullptr ||
        pGroupDb->pGRPDesc == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return dump(pGroupDb); });
}
