#include <cstring>
#include <memory>
#include <string_view>

#include "kvfile/kvfile_internal.hpp"
#include "vexa/support/raii.hpp"
#include "section/section_internal.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/section.h"
#include "vexa/str.h"
#include "vexa_private.h"

namespace {

struct ListFree {
    void operator()(VLIBSzList* list) const noexcept { VLIBSzListFree(list); }
};
using UniqueList = std::unique_ptr<VLIBSzList, ListFree>;

// Splits a body line into key and value. False when the line is no entry:
// no "=", an empty key, or a key a hash cannot hold (a lone carriage return
// inside it); such lines are passed over, leaving ERR_BAD_PARAMETERS.
bool split_entry(const char* line, UniqueList& work) {
    VLIBSzList* list = work.release();
    const int split = VLIBStrSepPair(line, &list);
    work.reset(list);
    if (split != 0) return false;
    if (vexa::section::has_line_break(SzVLIBSzListGet(work.get(), 0))) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return false;
    }
    return true;
}

// Reads the body after the first header naming the section into the hash.
// False when an entry could not be stored.
bool read_section(vexa::kvfile::LineReader& reader, const char* name, PVLIBSzHash* hash, UniqueList& work) {
    bool inside = false;
    while (reader.next()) {
        const std::string_view line = reader.line();
        if (!inside) {
            inside = vexa::section::is_header(line) && vexa::section::header_names(line, name);
            continue;
        }
        if (vexa::section::ends_body(line)) break;
        const bool entry = split_entry(reader.c_str(), work);
        if (entry && VLIBSzHashSetValue(hash, SzVLIBSzListGet(work.get(), 0), SzVLIBSzListGet(work.get(), 1)) < 0)
            return false;
        VLIBSzListClear(work.get());
    }
    return true;
}

int get_section(const char* path, const char* name, PVLIBSzHash* hash) {
    UniqueList work{PslVLIBSzListAlloc(512)};
    if (!work) return -1;  // the list recorded ERR_OUT_OF_MEMORY
    vexa::UniqueFile in{std::fopen(vexa::platform::path(path).c_str(), "re")};
    if (!in) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    // A read error ends the section quietly: what was read so far counts.
    vexa::kvfile::LineReader reader(in.get());
    if (!read_section(reader, name, hash, work)) return -1;
    return VLIBSzHashEnumKey(*hash, nullptr);
}

}  // namespace

extern "C" int VLIBFileGetSection(const char *szPath, const char *szSection, PVLIBSzHash *ppHash) {
    if (!szPath || !szSection || !ppHash || !*ppHash || vexa::section::has_line_break(szSection)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return get_section(szPath, szSection, ppHash); });
}
