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

// Copies the target, putting replacement (empty when deleting) in place of
// every header naming the section and dropping that section's body except its
// comments, which stay after the new entries. Returns whether the section was
// found, or the error code to record as a negative number.
int copy_replacing(LineReader& reader, Rewrite& rewrite, const char* name, const std::string& replacement) {
    bool found = false;
    bool inside = false;
    while (reader.next()) {
        const std::string_view line = reader.line();
        std::string_view out = line;
        if (vexa::section::ends_body(line)) {
            // The body ends at any line starting with "[", as readers see it,
            // so lines after a malformed header are never dropped with it.
            inside = vexa::section::is_header(line) && vexa::section::header_names(line, name);
            if (inside) {
                found = true;
                out = replacement;
            }
        } else if (inside && !vexa::kvfile::is_comment(reader.c_str())) {
            continue;
        }
        if (!rewrite.put(out)) return -ERR_WRITE_FAILED;
    }
    return found ? 1 : 0;
}

int modify_section(const char* path, const char* name, const char* new_name, const VLIBSzHash* hash, bool write,
                   const char* format) {
    std::string replacement;
    if (write) {
        const int code = vexa::section::section_text(new_name ? new_name : name, hash, format, replacement);
        if (code) return fail(code);
    }

    const std::string file = vexa::platform::path(path);
    vexa::UniqueFile in{std::fopen(file.c_str(), "re")};
    if (!in) return fail(ERR_OPEN_FAILED);
    Rewrite rewrite(in.get(), file);
    if (const int code = rewrite.begin()) return fail(code);

    LineReader reader(in.get());
    const int found = copy_replacing(reader, rewrite, name, replacement);
    if (found < 0) return fail(-found);
    if (!found) {
        // Nothing to change: the target stays as it is, the new copy is dropped.
        if (!reader.at_end()) return fail(ERR_READ_FAILED);
        VLIB_ERR(ERR_NOT_FOUND);
        return 0;
    }
    if (const int code = rewrite.commit(ERR_READ_FAILED)) return fail(code);
    return 1;
}

}  // namespace

extern "C" int VLIBFileModifySection(const char *szPath, const char *szSection, const char *szNewSection,
                                     const VLIBSzHash *pHash, int flags, const char *szFormat) {
    const bool write = (flags & OP_SECTION_WRITE) != 0;
    if (!szPath || !szSection || vexa::section::has_line_break(szSection) ||
        (write && !vexa::section::writable(szNewSection, pHash, szFormat))) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return modify_section(szPath, szSection, szNewSection, pHash, write, szFormat); });
}
