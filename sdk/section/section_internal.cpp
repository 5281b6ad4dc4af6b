/*
 * Implements the header tests on raw lines, the check that a section can be written, and the
 * rendering of a section to text through an in-memory stream.
 */
#include "section/section_internal.hpp"

#include <cstdio>
#include <cstring>

#include "hash/hash_internal.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/error.h"

namespace vexa::section {

namespace {

// The C library's white-space class, without its locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

// Scans back from the last byte past white space. The loop stops before index 0, so the leading
// "[" is never taken as the closing byte: "[" and "[ " give false, while "[]" gives true.
bool is_header(std::string_view line) {
    if (line.empty() || line.front() != '[') return false;
    for (size_t i = line.size() - 1; i > 0; --i) {
        if (!is_space(line[i])) return line[i] == ']';
    }
    return false;
}

// For the name "a", the line "[a]\n" passes, "[a] x" fails on the x, and "[ab]" fails because "]"
// must follow the name at once. The length test comes first and also keeps index name.size()+1 in
// range.
bool header_names(std::string_view line, std::string_view name) {
    if (line.size() < name.size() + 2 || line.front() != '[') return false;
    if (line.substr(1, name.size()) != name || line[name.size() + 1] != ']') return false;
    for (const char c : line.substr(name.size() + 2)) {
        if (!is_space(c)) return false;
    }
    return true;
}

bool has_line_break(const char* text) { return text && std::strpbrk(text, "\r\n") != nullptr; }

// A null hash has no values to test, so only the name and the format decide.
bool writable(const char* name, const VLIBSzHash* hash, const char* format) {
    if (has_line_break(name) || !VLIBKeyValueFormatCheck(format)) return false;
    if (!hash) return true;
    // Keys holding "=" or a line break never get into a hash.
    for (uint32_t i = 0; i < hash->nBucket; ++i) {
        const VLIBSzHashBucket& bucket = hash->rgBucket[i];
        // Only buckets that hash::IsLive accepts have their value checked.
        if (hash::IsLive(bucket) && has_line_break(hash::ValueOf(hash, bucket))) return false;
    }
    return true;
}

// The section is written into a memory stream whose buffer and size are final only after fclose,
// so the close comes before any use, and the owner frees the buffer on every later path. If the
// writer failed, its own recorded code stands and kRecorded is returned; a failed close alone is
// reported as out of memory.
int section_text(const char* name, const VLIBSzHash* hash, const char* format, std::string& text) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&buffer, &size);
    if (!memory) return ERR_OUT_OF_MEMORY;
    const int written = VLIBSzHash2File(memory, name, hash, format);
    const int closed = std::fclose(memory);
    HeapPtr<char> owner{buffer};
    if (written != 0) return kRecorded;
    if (closed != 0) return ERR_OUT_OF_MEMORY;
    text.assign(buffer, size);
    return 0;
}

}  // namespace vexa::section
