// What the key-value file functions share: the line reader, the key and
// pattern tests, the line format, and the creation of a missing file (the
// rewrite itself is vexa::platform::Rewrite).
// Helpers return error codes instead of recording them, so that the error
// state names the public function that failed.
#ifndef VEXA_KVFILE_INTERNAL_HPP
#define VEXA_KVFILE_INTERNAL_HPP

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "vexa/support/raii.hpp"

namespace vexa::kvfile {

constexpr const char* kDefaultLineFormat = "%s=%s\n";

// A key, value or line holding CR or LF would split into several lines of the
// file and let the text of one setting forge another. Null is not refused here.
[[nodiscard]] bool has_line_break(const char* text);

inline bool is_comment(const char* line) { return line[0] == '#' || line[0] == ';'; }

// Reads a stream line by line, each line with its line feed, into a heap
// buffer that grows with the line.
class LineReader {
public:
    explicit LineReader(FILE* in) : in_(in) {}
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    [[nodiscard]] bool next();
    std::string_view line() const { return {buf_, static_cast<size_t>(length_)}; }
    const char* c_str() const { return buf_; }
    // True when the reads ended at end of file rather than on an error.
    bool at_end() const { return std::feof(in_) && !std::ferror(in_); }

private:
    FILE* in_;
    char* buf_ = nullptr;
    size_t capacity_ = 0;
    ssize_t length_ = 0;
};

// A raw line split at the "=" that ends its key part.
struct KeyLine {
    bool matches = false;
    // The value part, from after that "=" to the end of the line (line feed
    // included); null when the line has no such "=".
    const char* value = nullptr;
    // Where the key part's text ends in the line: the offset of that "=".
    size_t key_end = 0;
};

// The key test on a writable copy of a raw line: cuts the key part off in
// place, trims it and compares it with key byte for byte. Comments never match.
[[nodiscard]] KeyLine split_key_line(char* line, const char* key);

// The pattern test on a raw line. Returns 1 or 0, or the error code to record
// (ERR_OUT_OF_MEMORY) as a negative number.
[[nodiscard]] int line_matches(const char* line, const char* pattern, int flags);

// Only two "%s" conversions (and "%%") may appear in a line format: the key
// and value reach it, and any other conversion would read what was not passed.
[[nodiscard]] bool valid_line_format(const char* format);

// The format with its first "%s" replaced by key and its second by value.
[[nodiscard]] std::string format_line(const char* format, std::string_view key, std::string_view value);

// text as a whole line: with a line feed at its end.
[[nodiscard]] std::string as_line(std::string_view text);

// Creates a missing file holding exactly content, flushed and synced, through
// a rewrite: readers see no file or the whole of it. 0, or the code to record.
[[nodiscard]] int create_with(const std::string& file, std::string_view content);

}  // namespace vexa::kvfile

#endif
