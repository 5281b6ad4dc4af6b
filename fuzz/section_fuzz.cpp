// The sectioned file functions on arbitrary files, names and entries.
// Input: a control byte (bit 0: the default entry format instead of the
// system's; bit 1: rename on set), then the section name, the new name and
// the entries ("key=value" records split by 0x1E) each ended by a zero byte,
// then the file's content. Properties: headers and names agree, a section
// that was added or set reads back with its entries, refused calls and
// calls that change nothing leave the file, deletion only drops lines, and
// no temporary file stays behind.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_root.hpp"
#include "vexa/error.h"
#include "vexa/section.h"

namespace {

using namespace vexa::fuzz;

constexpr const char* kFile = "/etc/fuzz.conf";
constexpr size_t kMaxEntries = 16;

using Entries = std::map<std::string, std::string>;

class Hash {
public:
    Hash() : raw(VLIBSzHashAlloc(0)) { FUZZ_CHECK(raw); }
    explicit Hash(const Entries& entries) : Hash() {
        for (const auto& [key, value] : entries) FUZZ_CHECK(VLIBSzHashSetValue(&raw, key.c_str(), value.c_str()) >= 0);
    }
    ~Hash() { VLIBSzHashFree(raw); }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    Entries entries() const {
        PVLIBSzList keys = PslVLIBSzListAlloc(0);
        FUZZ_CHECK(keys && VLIBSzHashEnumKey(raw, &keys) == static_cast<int>(raw->nEntry));
        Entries out;
        for (uint32_t i = 0; i < keys->nItem; ++i) {
            const char* key = SzVLIBSzListGet(keys, static_cast<int>(i));
            out[key] = SzVLIBSzHashGetValue(raw, key);
        }
        VLIBSzListFree(keys);
        return out;
    }

    PVLIBSzHash raw;
};

struct Input {
    bool default_format = false;
    bool rename = false;
    std::string name;
    std::string new_name;
    Entries entries;
    std::string_view content;
};

std::string_view next_field(std::string_view& rest) {
    const size_t zero = rest.find('\0');
    const std::string_view field = rest.substr(0, zero);
    rest = zero == std::string_view::npos ? std::string_view{} : rest.substr(zero + 1);
    return field;
}

// Keys are kept to plain name bytes: a key with white space or quotes at its
// ends reads back trimmed, which is the reader's rule and not under test here.
std::string plain_key(std::string_view text) {
    std::string key;
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.')
            key += c;
    }
    return key;
}

Input parse(const uint8_t* data, size_t size) {
    Input input;
    input.default_format = data[0] & 1;
    input.rename = data[0] & 2;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    input.name = next_field(rest);
    input.new_name = next_field(rest);
    std::string_view records = next_field(rest);
    input.content = rest;
    while (!records.empty() && input.entries.size() < kMaxEntries) {
        const size_t end = records.find('\x1e');
        const std::string_view record = records.substr(0, end);
        records = end == std::string_view::npos ? std::string_view{} : records.substr(end + 1);
        const size_t equals = record.find('=');
        const std::string key = plain_key(record.substr(0, equals));
        if (key.empty()) continue;
        input.entries[key] = equals == std::string_view::npos ? std::string{} : std::string(record.substr(equals + 1));
    }
    return input;
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool any_value_breaks(const Entries& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const auto& entry) { return has_line_break(entry.second); });
}

std::vector<std::string> lines_of(std::string_view content) {
    std::vector<std::string> lines;
    for_each_line(content, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

// Whether any line of the file is a header naming the section; checks the
// two header tests against each other on the way, on blocks of exactly the
// line's bytes.
bool names_in(const std::vector<std::string>& lines, const std::string& name) {
    bool found = false;
    for (const std::string& line : lines) {
        const std::vector<char> bytes(line.begin(), line.end());
        const int length = static_cast<int>(bytes.size());
        const char* text = bytes.empty() ? "" : bytes.data();
        const int header = VLIBFileIsSection(text, length);
        const int names = VLIBFileMatchSection(text, length, name.c_str());
        FUZZ_CHECK(header == 0 || header == 1);
        FUZZ_CHECK(names == 0 || names == 1);
        FUZZ_CHECK(header == 0 || line[0] == '[');
        FUZZ_CHECK(names == 0 || header == 1);
        found = found || names == 1;
    }
    return found;
}

// What reads back under name must hold every written key. With the system
// format the values come back byte for byte, and any other key can only come
// from a comment line the section kept.
void check_reads_back(const std::string& name, const Entries& written, bool system_format, bool exact) {
    Hash hash;
    const int count = VLIBFileGetSection(kFile, name.c_str(), &hash.raw);
    FUZZ_CHECK(count >= static_cast<int>(written.size()));
    const Entries read = hash.entries();
    for (const auto& [key, value] : written) {
        FUZZ_CHECK(read.count(key) == 1);
        if (system_format) FUZZ_CHECK(read.at(key) == value);
    }
    for (const auto& [key, value] : read) {
        if (written.count(key)) continue;
        FUZZ_CHECK(!exact && (key[0] == '#' || key[0] == ';'));
    }
}

void check_unchanged(const std::string& before) {
    FUZZ_CHECK(read_file(kFile) == before);
    FUZZ_CHECK(etc_entries() == 1);
}

void check_get(const Input& input, bool exists) {
    Hash hash;
    const int count = VLIBFileGetSection(kFile, input.name.c_str(), &hash.raw);
    if (has_line_break(input.name)) {
        FUZZ_CHECK(count == -1 && VLIBErrGet() == ERR_BAD_PARAMETERS);
        return;
    }
    FUZZ_CHECK(count >= 0 && count == static_cast<int>(hash.raw->nEntry));
    if (!exists) FUZZ_CHECK(count == 0);
}

// Returns whether the section exists afterwards.
bool check_add(const Input& input, const char* format, bool exists) {
    const std::string before = read_file(kFile);
    Hash hash(input.entries);
    const int added = ErrVLIBFileAddSection(kFile, input.name.c_str(), hash.raw, format);
    if (has_line_break(input.name) || any_value_breaks(input.entries)) {
        FUZZ_CHECK(added == -1 && VLIBErrGet() == ERR_BAD_PARAMETERS);
        check_unchanged(before);
        return exists;
    }
    if (exists) {
        FUZZ_CHECK(added == 0);
        check_unchanged(before);
        return true;
    }
    FUZZ_CHECK(added == 1);
    const std::string after = read_file(kFile);
    FUZZ_CHECK(after.starts_with(before) && after.ends_with('\n'));
    FUZZ_CHECK(etc_entries() == 1);
    check_reads_back(input.name, input.entries, format != nullptr, true);
    return true;
}

// Returns the name the section has afterwards.
std::string check_set(const Input& input, const char* format, bool exists, bool new_name_existed) {
    const std::string before = read_file(kFile);
    Entries replacement = input.entries;
    for (auto& [key, value] : replacement) std::reverse(value.begin(), value.end());
    Hash hash(replacement);
    const char* new_name = input.rename ? input.new_name.c_str() : nullptr;
    const int set = ErrVLIBFileSetSection(kFile, input.name.c_str(), new_name, hash.raw, format);
    if (has_line_break(input.name) || (new_name && has_line_break(new_name)) || any_value_breaks(replacement)) {
        FUZZ_CHECK(set == -1 && VLIBErrGet() == ERR_BAD_PARAMETERS);
        check_unchanged(before);
        return input.name;
    }
    if (!exists) {
        FUZZ_CHECK(set == 0 && VLIBErrGet() == ERR_NOT_FOUND);
        check_unchanged(before);
        return input.name;
    }
    FUZZ_CHECK(set == 1);
    FUZZ_CHECK(etc_entries() == 1);
    const std::string now = new_name ? input.new_name : input.name;
    if (now != input.name) FUZZ_CHECK(!names_in(lines_of(read_file(kFile)), input.name));
    // A section of the new name further up is the one that reads first.
    if (now == input.name || !new_name_existed) check_reads_back(now, replacement, format != nullptr, false);
    return now;
}

void check_delete(const std::string& name) {
    const std::string before = read_file(kFile);
    const std::vector<std::string> old_lines = lines_of(before);
    const int deleted = VLIBFileModifySection(kFile, name.c_str(), nullptr, nullptr, 0, nullptr);
    if (has_line_break(name)) {
        FUZZ_CHECK(deleted == -1 && VLIBErrGet() == ERR_BAD_PARAMETERS);
        check_unchanged(before);
        return;
    }
    const bool existed = names_in(old_lines, name);
    FUZZ_CHECK(deleted == (existed ? 1 : 0));
    if (!existed) {
        FUZZ_CHECK(VLIBErrGet() == ERR_NOT_FOUND);
        check_unchanged(before);
        return;
    }
    FUZZ_CHECK(etc_entries() == 1);
    const std::vector<std::string> new_lines = lines_of(read_file(kFile));
    FUZZ_CHECK(!names_in(new_lines, name));
    // Deleting only drops lines: what is left is the old lines, in order.
    size_t next = 0;
    for (const std::string& line : new_lines) {
        while (next < old_lines.size() && old_lines[next] != line) ++next;
        FUZZ_CHECK(next < old_lines.size());
        ++next;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Input input = parse(data, size);
    const char* format = input.default_format ? nullptr : SZ_SECTION_LINE_FORMAT;
    write_file(kFile, input.content);

    const std::vector<std::string> lines = lines_of(input.content);
    bool exists = names_in(lines, input.name);
    const bool new_name_existed = names_in(lines, input.new_name);
    check_get(input, exists);
    exists = check_add(input, format, exists);
    const std::string name = check_set(input, format, exists, new_name_existed);
    check_delete(name);
    return 0;
}
