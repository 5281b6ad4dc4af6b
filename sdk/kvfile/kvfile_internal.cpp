/*
 * Implements the helpers shared by the key-value file functions: getline-based line reading, the
 * key split and pattern test that pick lines, checking and expanding line formats, and creating a
 * missing file through a Rewrite.
 */
#include "kvfile_internal.hpp"

#include <cstdlib>
#include <cstring>

#include "vexa/platform/rewrite.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/error.h"
#include "vexa/kvfile.h"
#include "vexa/str.h"
#include "vexa/unicode.h"

namespace vexa::kvfile {

bool has_line_break(const char* text) { return text && std::strpbrk(text, "\r\n") != nullptr; }

LineReader::~LineReader() { std::free(buf_); }

bool LineReader::next() {
    // getline reuses buf_ and grows it with capacity_; it returns -1 at end of file or on error,
    // which next reports as false.
    length_ = getline(&buf_, &capacity_, in_);
    return length_ >= 0;
}

KeyLine split_key_line(char* line, const char* key) {
    KeyLine result;
    if (is_comment(line)) return result;
    const size_t length = std::strlen(line);
    // Leading "=" are skipped: "==a=b" splits into key "a" and value "b", with key_end 3.
    char* start = line + std::strspn(line, "=");
    // A line made only of "=" has no key part and never matches.
    if (*start == '\0') return result;
    if (char* end = std::strchr(start, '=')) {
        *end = '\0';
        result.value = end + 1;
        result.key_end = static_cast<size_t>(end - line);
    } else {
        // Without "=", the whole line, line feed included, is the key part.
        result.key_end = length;
    }
    // Sized from the whole line, so the trimmed key always fits. On allocation or trim failure,
    // matches stays false while value and key_end are already set.
    HeapPtr<char> trimmed{static_cast<char*>(std::malloc(length + 1))};
    if (!trimmed || VLIBStrTrimSpace(start, trimmed.get()) < 0) return result;
    result.matches = std::strcmp(trimmed.get(), key) == 0;
    return result;
}

namespace {

// The upper-case form of UTF-8 text, given all the room it needs: some
// characters grow when upper-cased.
bool upper_case(const char* text, std::string& out) {
    // The first call, with no buffer, only measures; the second call must produce exactly that
    // many bytes.
    const int length = VLIBUnicodeUTF8StrUpper(text, nullptr, 0);
    if (length < 0) return false;
    out.assign(static_cast<size_t>(length) + 1, '\0');
    if (VLIBUnicodeUTF8StrUpper(text, out.data(), length + 1) != length) return false;
    out.resize(static_cast<size_t>(length));
    return true;
}

bool matches(std::string_view line, std::string_view pattern, int flags) {
    // Prefix wins when both position flags are set; with neither, the pattern may appear anywhere.
    if (flags & OP_FIND_PREFIX) return line.starts_with(pattern);
    if (flags & OP_FIND_SUFFIX) {
        // The suffix test ignores the line feed and anything after it: "a=b\n" ends with "b".
        const size_t feed = line.find('\n');
        if (feed != std::string_view::npos) line = line.substr(0, feed);
        return line.ends_with(pattern);
    }
    return line.find(pattern) != std::string_view::npos;
}

}  // namespace

int line_matches(const char* line, const char* pattern, int flags) {
    if (is_comment(line)) return 0;
    std::string line_copy;
    std::string pattern_copy;
    try {
        if (flags & OP_FIND_NOCASE) {
            // Both sides are upper-cased, so case is ignored; a failed conversion counts as no
            // match, not as an error.
            if (!upper_case(line, line_copy) || !upper_case(pattern, pattern_copy)) return 0;
        } else {
            line_copy = line;
            pattern_copy = pattern;
        }
    } catch (const std::bad_alloc&) {
        return -ERR_OUT_OF_MEMORY;
    }
    return matches(line_copy, pattern_copy, flags) ? 1 : 0;
}

bool valid_line_format(const char* format) {
    int strings = 0;
    // "%s" is counted and "%%" is skipped. Any other character after "%", including a final
    // terminator, fails. So "%s=%s\n" passes, while "%d=%s" and a format with one "%s" fail.
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == 's') {
            ++strings;
        } else if (*p != '%') {
            return false;
        }
    }
    return strings == 2;
}

std::string format_line(const char* format, std::string_view key, std::string_view value) {
    std::string text;
    int strings = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            text += *p;
            continue;
        }
        ++p;
        if (*p == '%') {
            text += '%';
        } else {
            // The first "%s" takes key and every later one takes value; valid_line_format allows
            // only two.
            text += strings++ == 0 ? key : value;
        }
    }
    return text;
}

std::string as_line(std::string_view text) {
    std::string line(text);
    // Text already ending in a line feed is kept as it is.
    if (!line.ends_with('\n')) line += '\n';
    return line;
}

int create_with(const std::string& file, std::string_view content) {
    // This Rewrite is built from the name alone, since there is no existing file to read.
    platform::Rewrite rewrite(file);
    if (const int code = rewrite.begin()) return code;
    if (!rewrite.put(content)) return ERR_WRITE_FAILED;
    return rewrite.commit();
}

}  // namespace vexa::kvfile
