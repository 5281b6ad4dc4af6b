/*
 * Replaces every occurrence of one text with another on every line of a file. The edited lines go
 * through a vexa::platform::Rewrite, which is committed only when something was replaced.
 * replace_all rebuilds each line into one reused string. The public function refuses an empty old
 * text, which find would report again at the same position without end, and refuses line breaks in
 * either text. It returns the total count, 0 with ERR_NOT_FOUND, or -1.
 */
#include <cstring>
#include <string>
#include <string_view>

#include "kvfile_internal.hpp"
#include "vexa/platform/rewrite.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/kvfile.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

namespace {

using namespace vexa::kvfile;

int fail(int code) {
    VLIB_ERR(code);
    return -1;
}

// Replaces every occurrence of from, left to right without overlap. Returns
// how many were replaced.
int replace_all(std::string_view line, std::string_view from, std::string_view to, std::string& out) {
    out.clear();
    int count = 0;
    size_t start = 0;
    // The search resumes past the end of each match, so "aaa" with from "aa" yields one
    // replacement, and inserted text is never searched again.
    for (size_t found; (found = line.find(from, start)) != std::string_view::npos; start = found + from.size()) {
        out.append(line.substr(start, found - start)).append(to);
        ++count;
    }
    // The tail after the last match, or the whole line when nothing matched.
    out.append(line.substr(start));
    return count;
}

int replace_sub_str(const char* path, const char* old_text, const char* new_text) {
    const std::string file = vexa::platform::path(path);
    vexa::UniqueFile in{std::fopen(file.c_str(), "re")};
    if (!in) return fail(ERR_OPEN_FAILED);

    vexa::platform::Rewrite rewrite(in.get(), file);
    if (const int code = rewrite.begin()) return fail(code);
    LineReader reader(in.get());
    std::string replaced;
    int count = 0;
    while (reader.next()) {
        // The line keeps its line feed; old_text holds no line break, so the feed is never
        // replaced.
        count += replace_all(reader.line(), old_text, new_text, replaced);
        if (!rewrite.put(replaced)) return fail(ERR_WRITE_FAILED);
    }
    if (count == 0) {
        if (!reader.at_end()) return fail(ERR_READ_FAILED);
        VLIB_ERR(ERR_NOT_FOUND);
        return 0;
    }
    if (const int code = rewrite.commit(ERR_READ_FAILED)) return fail(code);
    return count;
}

}  // namespace

extern "C" int VLIBFileReplaceSubStr(const char* path, const char* old_text, const char* new_text) {
    if (!path || !old_text || !new_text || !*old_text || has_line_break(old_text) || has_line_break(new_text)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return replace_sub_str(path, old_text, new_text); });
}
