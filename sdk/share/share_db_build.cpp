/*
 * Reads smb.conf-style text from a stream into the share store, then stamps the store with the
 * stream file's modification time. Each header line closes the previous section, which
 * ShareDBSetOne stores when its type is general or reserved, and starts a new one whose name
 * decides its type. Reserved sections gather their name and trimmed lines in a list; general
 * sections gather key/value pairs in a hash. A section that fails is logged and abandoned by
 * setting its type to -1, and the rest of the file is still read.
 */
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "kvfile/kvfile_internal.hpp"
#include "share_internal.hpp"
#include "vexa/section.h"
#include "vexa/str.h"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

namespace {

using vexa::HeapPtr;

// The section being read: its name, its type (-1: none, or abandoned) and
// the container of that type.
struct Section {
    std::string name;
    int type = -1;
    // Lines of a reserved section, with its name as the first item.
    HeapPtr<VLIBSzList> lines;
    // Key/value pairs of a general section.
    HeapPtr<VLIBSzHash> entries;
};

// VLIBSzListPush may move the list, so ownership leaves the HeapPtr for the call and comes back
// with whatever pointer the call left, whether it succeeded or not.
bool push(HeapPtr<VLIBSzList>& list, const char* text) {
    PVLIBSzList grown = list.release();
    const int pushed = VLIBSzListPush(&grown, text);
    list.reset(grown);
    return pushed >= 0;
}

// Uses the same hand-over as push, here for the hash.
bool set_entry(HeapPtr<VLIBSzHash>& hash, const char* key, const char* value) {
    PVLIBSzHash grown = hash.release();
    const int set = VLIBSzHashSetValue(&grown, key, value);
    hash.reset(grown);
    return set >= 0;
}

// Both containers must already be allocated; each is cleared only when it holds something, so the
// next section starts empty.
void empty_containers(Section& section) {
    if (section.entries->nEntry > 0) VLIBSzHashClear(section.entries.get());
    if (section.lines->nItem > 0) VLIBSzListClear(section.lines.get());
}

// One body line of a general section into its hash. False ends the section.
bool add_general_line(Section& section, const char* line) {
    // Blank lines are skipped but keep the section alive.
    if (line[0] == '\0') return true;
    // Comments inside a share section are notes, not parameters.
    if (vexa::kvfile::is_comment(line)) return true;
    HeapPtr<VLIBSzList> pair(PslVLIBSzListAlloc(512));
    if (!pair) return false;
    PVLIBSzList grown = pair.release();
    const int split = VLIBStrSepPair(line, &grown);
    pair.reset(grown);
    // A failed split, or any count other than two items, abandons the whole section.
    if (split != 0 || pair->nItem != 2) return false;
    return set_entry(section.entries, SzVLIBSzListGet(pair.get(), 0), SzVLIBSzListGet(pair.get(), 1));
}

}  // namespace

extern "C" int VEXAShareDBBuild(FILE* fp, PVEXASHAREDB pShareDb) {
    return vexa::guarded(-1, [&] {
        if (fp == nullptr || pShareDb == nullptr || pShareDb->pDb == nullptr) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }
        Section section;
        section.lines.reset(PslVLIBSzListAlloc(512));
        section.entries.reset(VLIBSzHashAlloc(1024));
        if (!section.lines || !section.entries) {
            VLIB_ERR(ERR_OUT_OF_MEMORY);
            return -1;
        }
        // The account sets every user list is converted against, opened once
        // for the whole file. Without them no share could be read as it is
        // meant, and a store stamped current without its shares would lose
        // them all at the next export.
        vexa::share::AccountSets sets;
        if (!sets.open()) return -1;

        // Runs at each header and once after the last line. Abandoned or other-typed sections are
        // dropped, and a store that fails is only logged, so the build goes on.
        auto store_section = [&] {
            if (section.type != SHARE_SECTION_GENERAL && section.type != SHARE_SECTION_RESERVED) return;
            if (vexa::share::ShareDBSetOne(pShareDb, section.lines.get(), section.entries.get(),
                                           section.name.c_str(), section.type, sets) != 0) {
                VLIBSyslog(LOG_ERR, "%s:%d ShareDBSetOne() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                           VLIBErrGet());
            }
        };

        vexa::kvfile::LineReader reader(fp);
        std::string line;
        while (reader.next()) {
            line.assign(reader.line());
            // The header test runs on the raw line, before any trimming.
            if (VLIBFileIsSection(line.c_str(), static_cast<int>(line.size())) == 1) {
                store_section();
                empty_containers(section);
                char name[SHARE_SECTION_NAME_MAX] = {};
                if (VEXAShareParseSectionName(line.c_str(), name, sizeof name) != 0) {
                    VLIBSyslog(LOG_ERR, "%s:%d Failed to parse section name[%s], vexaerr=0x%04X", VEXA_SOURCE,
                               __LINE__, line.c_str(), VLIBErrGet());
                    // A header that cannot be parsed abandons its body: the type test below skips
                    // every line up to the next header.
                    section.type = -1;
                    continue;
                }
                section.name = name;
                section.type = VEXAShareSectionTypeGet(name);
                // For a reserved section the name becomes the list's first item, which the dump
                // later prints inside brackets.
                if (section.type == SHARE_SECTION_RESERVED && !push(section.lines, name)) {
                    VLIBSyslog(LOG_ERR, "%s:%d VLIBSzListPush [%s] failed!! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                               name, VLIBErrGet());
                    section.type = -1;
                }
                continue;
            }
            if (section.type == -1) continue;
            // The trim works in place, and the line is read as C text from then on, so the
            // string's own size no longer matters.
            VLIBStrTrimSpace(line.data(), nullptr);
            const char* text = line.c_str();
            const bool kept = section.type == SHARE_SECTION_RESERVED ? push(section.lines, text)
                                                                      : add_general_line(section, text);
            if (!kept) {
                VLIBSyslog(LOG_ERR, "%s:%d Failed to set section data. section[%s], vexaerr=0x%04X", VEXA_SOURCE,
                           __LINE__, section.name.c_str(), VLIBErrGet());
                // Clearing the gathered data and setting type -1 makes store_section drop the
                // section and skips its remaining lines.
                empty_containers(section);
                section.type = -1;
            }
        }
        // Stores the last section, which no header follows.
        store_section();

        // A loop stopped early by a read error fails the build, although the sections read so far
        // are already stored.
        if (!reader.at_end()) {
            VLIBSyslog(LOG_ERR, "%s:%d Fail to read the end of the file. errno=%d/%m", VEXA_SOURCE, __LINE__, errno);
            VLIB_ERR(ERR_READ_FAILED);
            return -1;
        }
        // The stamp is the stream file's modification time, converted by sync_time.
        struct stat status {};
        if (fstat(fileno(fp), &status) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d fstat() failed!! errno=%d/%m", VEXA_SOURCE, __LINE__, errno);
            VLIB_ERR(ERR_STAT_FAILED);
            return -1;
        }
        if (VEXABDbConfSyncTimeSet(pShareDb->pDb, vexa::share::sync_time(status.st_mtime)) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbConfSyncTimeSet() failed!! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        return 0;
    });
}
