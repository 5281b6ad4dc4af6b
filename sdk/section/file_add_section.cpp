#include <string>
#include <string_view>

#include "kvfile/kvfile_internal.hpp"
#include "vexa/platform/rewrite.hpp"
#include "vexa/support/raii.hpp"
#include "section/section_internal.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/section.h"
#include "vexa_private.h"

namespace {

using vexa::kvfile::LineReader;
using vexa::platform::Rewrite;

int fail(int code) {
    if (code != vexa::section::kRecorded) VLIB_ERR(code);
    return -1;
}

// The section goes after the file's last line, through a rewrite: a failure
// leaves the old file rather than half a section at its end. The file is
// opened for writing all the same, so that one the caller may not write to
// is refused rather than replaced.
int add_section(const char* path, const char* name, const VLIBSzHash* hash, const char* format) {
    std::string section;
    if (const int code = vexa::section::section_text(name, hash, format, section)) return fail(code);

    const std::string file = vexa::platform::path(path);
    vexa::UniqueFile in{std::fopen(file.c_str(), "r+e")};
    if (!in) return fail(ERR_OPEN_FAILED);
    Rewrite rewrite(in.get(), file);
    if (const int code = rewrite.begin()) return fail(code);

    LineReader reader(in.get());
    bool ends_with_feed = false;
    while (reader.next()) {
        const std::string_view line = reader.line();
        if (vexa::section::is_header(line) && vexa::section::header_names(line, name)) return 0;
        if (!rewrite.put(line)) return fail(ERR_WRITE_FAILED);
        ends_with_feed = line.ends_with('\n');
    }
    if (!reader.at_end()) return fail(ERR_READ_FAILED);
    // An empty file, too, gets its line feed before the first header.
    if (!ends_with_feed && !rewrite.put("\n")) return fail(ERR_WRITE_FAILED);
    if (!rewrite.put(section)) return fail(ERR_WRITE_FAILED);
    if (const int code = rewrite.commit(ERR_READ_FAILED)) return fail(code);
    return 1;
}

}  // namespace

extern "C" int ErrVLIBFileAddSection(const char *szPath, const char *szSection, const VLIBSzHash *pHash,
                                     const char *szFormat) {
    if (!szPath || !szSection || !pHash || !vexa::section::writable(szSection, pHash, szFormat)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return add_section(szPath, szSection, pHash, szFormat); });
}
