#include "kvfile_internal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "vexa/support/raii.hpp"
#include "vexa/error.h"
#include "vexa/kvfile.h"
#include "vexa/str.h"
#include "vexa/unicode.h"

namespace vexa::kvfile {

bool has_line_break(const char* text) { return text && std::strpbrk(text, "\r\n") != nullptr; }

LineReader::~LineReader() { std::free(buf_); }

bool LineReader::next() {
    length_ = getline(&buf_, &capacity_, in_);
    return length_ >= 0;
}

KeyLine split_key_line(char* line, const char* key) {
    KeyLine result;
    if (is_comment(line)) return result;
    const size_t length = std::strlen(line);
    char* start = line + std::strspn(line, "=");
    if (*start == '\0') return result;
    if (char* end = std::strchr(start, '=')) {
        *end = '\0';
        result.value = end + 1;
        result.key_end = static_cast<size_t>(end - line);
    } else {
        result.key_end = length;
    }
    HeapPtr<char> trimmed{static_cast<char*>(std::malloc(length + 1))};
    if (!trimmed || VLIBStrTrimSpace(start, trimmed.get()) < 0) return result;
    result.matches = std::strcmp(trimmed.get(), key) == 0;
    return result;
}

namespace {

// The upper-case form of UTF-8 text, given all the room it needs: some
// characters grow when upper-cased.
bool upper_case(const char* text, std::string& out) {
    const int length = VLIBUnicodeUTF8StrUpper(text, nullptr, 0);
    if (length < 0) return false;
    out.assign(static_cast<size_t>(length) + 1, '\0');
    if (VLIBUnicodeUTF8StrUpper(text, out.data(), length + 1) != length) return false;
    out.resize(static_cast<size_t>(length));
    return true;
}

bool matches(std::string_view line, std::string_view pattern, int flags) {
    if (flags & OP_FIND_PREFIX) return line.starts_with(pattern);
    if (flags & OP_FIND_SUFFIX) {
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
            text += strings++ == 0 ? key : value;
        }
    }
    return text;
}

std::string as_line(std::string_view text) {
    std::string line(text);
    if (!line.ends_with('\n')) line += '\n';
    return line;
}

int create_with(const std::string& file, std::string_view content) {
    UniqueFile out{std::fopen(file.c_str(), "we")};
    if (!out) return ERR_OPEN_FAILED;
    bool ok = std::fwrite(content.data(), 1, content.size(), out.get()) == content.size();
    ok = ok && std::fflush(out.get()) == 0 && fsync(fileno(out.get())) == 0;
    if (std::fclose(out.release()) != 0) ok = false;
    return ok ? 0 : ERR_WRITE_FAILED;
}

Rewrite::~Rewrite() { discard(); }

void Rewrite::discard() {
    if (out_) std::fclose(std::exchange(out_, nullptr));
    if (!temp_file_.empty()) unlink(std::exchange(temp_file_, {}).c_str());
}

int Rewrite::begin() {
    if (fstat(fileno(target_), &status_) != 0) return ERR_STAT_FAILED;
    if (S_ISDIR(status_.st_mode)) return ERR_OPEN_FAILED;

    char name[4096] = {};
    const int length = std::snprintf(name, sizeof name, "%s.XXXXXX", target_file_.c_str());
    if (length < 0 || static_cast<size_t>(length) >= sizeof name) return ERR_OPEN_FAILED;
    const int fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0) return ERR_OPEN_FAILED;
    temp_file_ = name;
    out_ = fdopen(fd, "w");
    if (!out_) {
        close(fd);
        discard();
        return ERR_OPEN_FAILED;
    }
    return 0;
}

bool Rewrite::put(std::string_view bytes) {
    if (bytes.empty()) return true;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) return false;
    last_byte_ = bytes.back();
    return true;
}

bool Rewrite::put_line(std::string_view text) {
    if (last_byte_ != '\n' && !put("\n")) return false;
    if (!put(text)) return false;
    return last_byte_ == '\n' || put("\n");
}

int Rewrite::commit(int read_error) {
    if (!(std::feof(target_) && !std::ferror(target_))) return read_error;
    // Owner before mode: a change of owner clears the set-id bits. Both before
    // the sync, so that what reaches the disk is the finished file.
    const int fd = fileno(out_);
    if (std::fflush(out_) != 0 || fchown(fd, status_.st_uid, status_.st_gid) != 0 ||
        fchmod(fd, status_.st_mode & 07777) != 0 || fsync(fd) != 0) {
        return ERR_WRITE_FAILED;
    }
    if (std::fclose(std::exchange(out_, nullptr)) != 0) return ERR_WRITE_FAILED;
    if (rename(temp_file_.c_str(), target_file_.c_str()) != 0) {
        temp_file_.clear();  // left beside the target, as it was written
        return ERR_RENAME_FAILED;
    }
    temp_file_.clear();
    return 0;
}

}  // namespace vexa::kvfile
