/*
 * Implements the chroot list helpers: parsing a line into a name, the case-folded comparison key,
 * and the rewrite that copies kept names and appends new ones through platform::Rewrite.
 */
#include "ftp/ftp_internal.hpp"

#include "kvfile/kvfile_internal.hpp"
#include "vexa/error.h"
#include "vexa/platform/rewrite.hpp"
#include "vexa/unicode.h"

namespace vexa::ftp {

bool line_name(std::string_view raw, std::string& name) {
    // Only one trailing line feed is removed; a "\r" before it stays part of the name.
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    if (raw.empty() || raw.front() == '#') return false;
    name.assign(raw);
    return true;
}

std::string fold(const std::string& name) {
    // The first call only sizes the result. A negative answer falls back to the bytes unchanged.
    const int needed = VLIBUnicodeUTF8StrUpper(name.c_str(), nullptr, 0);
    if (needed < 0) return name;
    std::string upper(static_cast<size_t>(needed) + 1, '\0');
    // A second answer that differs from the first also falls back to the original name.
    if (VLIBUnicodeUTF8StrUpper(name.c_str(), upper.data(), needed + 1) != needed) return name;
    upper.resize(static_cast<size_t>(needed));
    return upper;
}

int rewrite(FILE* in, const std::string& file, const std::function<bool(const std::string&)>& keep,
            const std::function<std::vector<std::string>()>& tail) {
    platform::Rewrite out(in, file);
    // A nonzero code from begin() returns before any line is read.
    if (const int code = out.begin()) return code;
    kvfile::LineReader reader(in);
    std::string name;
    while (reader.next()) {
        if (!line_name(reader.line(), name) || !keep(name)) continue;
        if (!out.put_line(name)) return ERR_WRITE_FAILED;
    }
    // tail() runs only after every line has passed through keep(), so a keep callback that marks
    // names can decide what tail() adds.
    for (const std::string& added : tail()) {
        if (!out.put_line(added)) return ERR_WRITE_FAILED;
    }
    return out.commit(ERR_READ_FAILED);
}

}  // namespace vexa::ftp
