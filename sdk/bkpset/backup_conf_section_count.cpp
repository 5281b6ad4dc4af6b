/*
 * Counts the section header lines of a set file by reading it line by line; a file that does not
 * exist counts as zero sections.
 */
#include <cerrno>
#include <string_view>

#include "kvfile/kvfile_internal.hpp"
#include "vexa/bkpset.h"
#include "vexa/platform/platform.hpp"
#include "vexa/section.h"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

namespace {

int section_count(const char* path) {
    vexa::UniqueFile in{std::fopen(vexa::platform::path(path).c_str(), "re")};
    if (!in) {
        // Only ENOENT counts as zero; any other open failure returns -1 with ERR_OPEN_FAILED.
        if (errno == ENOENT) return 0;
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    int count = 0;
    vexa::kvfile::LineReader reader(in.get());
    while (reader.next()) {
        const std::string_view line = reader.line();
        if (VLIBFileIsSection(line.data(), static_cast<int>(line.size()))) ++count;
    }
    // A reader that stops before the end has hit a read error, so the partial count is dropped and
    // -1 is returned.
    if (!reader.at_end()) {
        VLIB_ERR(ERR_READ_FAILED);
        return -1;
    }
    return count;
}

}  // namespace

extern "C" int VEXABackupConfSectionCount(const char* szFile) {
    if (!szFile) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return section_count(szFile); });
}
