// The key-value file readers and their line tests on arbitrary files, keys,
// patterns, flags and buffer sizes. Input: a flags byte (0xFF: negative
// flags; else bits 0-2 as given, bit 3 OP_FIND_NOCASE, bit 4 OP_ADD_AFTER),
// a buffer size byte, the key (also the pattern) up to a zero byte, and the
// file's content.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_root.hpp"
#include "vexa/error.h"
#include "vexa/kvfile.h"

namespace {

using namespace vexa::fuzz;

constexpr const char* kFile = "/etc/fuzz.conf";
constexpr size_t kMaxLines = 256;

int flags_from(uint8_t byte) {
    if (byte == 0xFF) return -1;
    return (byte & 0x7) | ((byte & 0x8) ? OP_FIND_NOCASE : 0) | ((byte & 0x10) ? OP_ADD_AFTER : 0);
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A heap block of exactly size bytes (one byte when size is 0), so that
// AddressSanitizer sees any write past what the caller said it has.
std::vector<char> exact(size_t size) {
    std::vector<char> block(size ? size : 1, 'X');
    block.shrink_to_fit();
    return block;
}

// Each line as the readers see it: as a C string, cut at its first zero byte.
std::vector<std::string> c_lines(std::string_view content) {
    std::vector<std::string> lines;
    for_each_line(content, [&](std::string_view line) {
        if (lines.size() < kMaxLines) lines.emplace_back(line.substr(0, line.find('\0')));
    });
    return lines;
}

void check_line_tests(const std::vector<std::string>& lines, const std::string& key, int flags, bool& any_key) {
    for (const std::string& line : lines) {
        std::vector<char> copy(line.begin(), line.end());
        copy.push_back('\0');
        const int key_match = VLIBFileLineKeyMatch(copy.data(), key.c_str());
        FUZZ_CHECK(key_match == 0 || key_match == 1);
        const int match = VLIBFileLineMatch(line.c_str(), key.c_str(), flags);
        FUZZ_CHECK(match == 0 || match == 1);
        if (!line.empty() && (line[0] == '#' || line[0] == ';')) FUZZ_CHECK(key_match == 0 && match == 0);
        if (flags < 0) FUZZ_CHECK(match == 0 && VLIBErrGet() == ERR_BAD_PARAMETERS);
        any_key = any_key || key_match == 1;
    }
}

void check_get_key_value(const std::string& key, int flags, int size, bool any_key) {
    if (flags < 0 || has_line_break(key)) {
        FUZZ_CHECK(VLIBFileGetKeyValue(kFile, key.c_str(), nullptr, 0, flags) == -1);
        FUZZ_CHECK(VLIBErrGet() == ERR_BAD_PARAMETERS);
        return;
    }
    const int need = VLIBFileGetKeyValue(kFile, key.c_str(), nullptr, 0, flags);
    FUZZ_CHECK(need >= 0);
    if (need == 0) {
        FUZZ_CHECK(VLIBErrGet() == ERR_NOT_FOUND);
    } else {
        FUZZ_CHECK(any_key);
        std::vector<char> fits = exact(static_cast<size_t>(need));
        FUZZ_CHECK(VLIBFileGetKeyValue(kFile, key.c_str(), fits.data(), need, flags) == need);
        FUZZ_CHECK(fits[need - 1] == '\0' && std::strlen(fits.data()) == static_cast<size_t>(need - 1));
        FUZZ_CHECK(std::memchr(fits.data(), '\n', static_cast<size_t>(need)) == nullptr);
        std::vector<char> short_by_one = exact(static_cast<size_t>(need - 1));
        FUZZ_CHECK(VLIBFileGetKeyValue(kFile, key.c_str(), short_by_one.data(), need - 1, flags) == -1);
        FUZZ_CHECK(VLIBErrGet() == ERR_BUFFER_TOO_SMALL);
    }
    std::vector<char> given = exact(static_cast<size_t>(size));
    const int result = VLIBFileGetKeyValue(kFile, key.c_str(), given.data(), size, flags);
    FUZZ_CHECK(result == (need <= size ? need : -1));
}

// The line VLIBFileGetLine should find: the first (OP_FIND_LAST: last) line
// that the pattern test matches, without its line feed.
int expected_line_result(const std::vector<std::string>& lines, const std::string& pattern, int flags) {
    int result = 0;
    for (const std::string& line : lines) {
        if (VLIBFileLineMatch(line.c_str(), pattern.c_str(), flags) != 1) continue;
        result = static_cast<int>(line.size() - (line.ends_with('\n') ? 1 : 0)) + 1;
        if (!(flags & OP_FIND_LAST)) break;
    }
    return result;
}

void check_get_line(const std::vector<std::string>& lines, bool all_lines, const std::string& pattern, int flags,
                    int size) {
    std::vector<char> buffer = exact(static_cast<size_t>(size));
    const int result = VLIBFileGetLine(kFile, pattern.c_str(), buffer.data(), size, flags);
    if (flags < 0 || size == 0) {
        FUZZ_CHECK(result == -1 && VLIBErrGet() == ERR_BAD_PARAMETERS);
        return;
    }
    if (result > 0) {
        FUZZ_CHECK(result <= size && std::strlen(buffer.data()) == static_cast<size_t>(result - 1));
        FUZZ_CHECK(std::memchr(buffer.data(), '\n', static_cast<size_t>(result)) == nullptr);
    } else if (result == 0) {
        FUZZ_CHECK(VLIBErrGet() == ERR_NOT_FOUND);
    } else {
        FUZZ_CHECK(VLIBErrGet() == ERR_BUFFER_TOO_SMALL);
    }
    if (!all_lines) return;
    const int expected = expected_line_result(lines, pattern, flags);
    FUZZ_CHECK(result == (expected <= size ? expected : -1));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int flags = flags_from(data[0]);
    const int buffer_size = data[1];
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t zero = rest.find('\0');
    const std::string key(rest.substr(0, zero));
    const std::string_view content = zero == std::string_view::npos ? std::string_view{} : rest.substr(zero + 1);
    write_file(kFile, content);

    const std::vector<std::string> lines = c_lines(content);
    size_t line_count = 0;
    for_each_line(content, [&](std::string_view) { ++line_count; });
    bool any_key = false;
    check_line_tests(lines, key, flags, any_key);
    check_get_key_value(key, flags, buffer_size, any_key || line_count > kMaxLines);
    check_get_line(lines, line_count <= kMaxLines, key, flags, buffer_size);
    return 0;
}
