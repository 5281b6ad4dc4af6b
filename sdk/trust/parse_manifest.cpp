/*
 * Parses manifest text line by line after a fixed header, and stops at the first problem, naming
 * its line number. Each entry line is split at its first two spaces into digest, size and name, so
 * a name may itself hold spaces. Entries must come in strictly increasing name order, which also
 * rules out duplicates.
 */
#include <charconv>

#include "trust_internal.hpp"
#include "vexa/trust/patch_trust.hpp"

namespace vexa::trust {

namespace {

constexpr std::string_view kHeader = "vexa-patch-manifest 1\n";

// A size as written: decimal digits, no sign, no leading zero but in "0".
std::optional<std::uint64_t> parse_size(std::string_view text) {
    // Leading zeros are refused so each size has one spelling: "007" fails and "0" passes.
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    // from_chars into an unsigned type refuses a sign, and reports a value above 2^64-1 as an
    // error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// One entry line without its line feed: "<sha256 hex> <size> <name>".
std::optional<ManifestEntry> parse_entry(std::string_view line, std::string* why) {
    const auto first = line.find(' ');
    // The name is everything after the second space, so "... 12 RedBoot Config" keeps its inner
    // space. A trailing space leaves an empty name, which plain_file_name refuses.
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos) {
        *why = "it is not \"<sha256> <size> <name>\"";
        return std::nullopt;
    }
    ManifestEntry entry;
    const auto digest = from_hex<32>(line.substr(0, first));
    if (!digest) {
        *why = "the SHA-256 is not 64 hex digits";
        return std::nullopt;
    }
    entry.sha256 = *digest;
    const auto size = parse_size(line.substr(first + 1, second - first - 1));
    if (!size) {
        *why = "the size is not a decimal number";
        return std::nullopt;
    }
    entry.size = *size;
    entry.name = line.substr(second + 1);
    if (!internal::plain_file_name(entry.name)) {
        *why = "the name is not a plain file name";
        return std::nullopt;
    }
    if (entry.name == kManifestName || entry.name == kSignatureName) {
        *why = "the manifest lists itself or its signature";
        return std::nullopt;
    }
    return entry;
}

}  // namespace

std::optional<Manifest> parse_manifest(std::string_view text, std::string* why) {
    std::string ignored;
    // With a null why, reasons go to a local string.
    std::string& reason = why ? *why : ignored;
    if (!text.starts_with(kHeader)) {
        reason = "the first line is not \"vexa-patch-manifest 1\"";
        return std::nullopt;
    }
    Manifest manifest;
    text.remove_prefix(kHeader.size());
    for (int number = 2; !text.empty(); ++number) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a line feed is refused before it is parsed.
        std::string problem = end == std::string_view::npos ? "it does not end with a line feed" : "";
        std::optional<ManifestEntry> entry;
        if (problem.empty()) entry = parse_entry(line, &problem);
        // The comparison is bytewise std::string order, the same order format_manifest sorts by.
        // Equal names are singled out only to give a clearer reason.
        if (entry && !manifest.entries.empty() && !(manifest.entries.back().name < entry->name)) {
            problem = manifest.entries.back().name == entry->name ? "the name is listed twice"
                                                                  : "the names are not sorted";
        }
        if (!problem.empty()) {
            reason = "line " + std::to_string(number) + ": " + problem;
            return std::nullopt;
        }
        manifest.entries.push_back(std::move(*entry));
        // end cannot be npos here, because a missing line feed has already returned.
        text.remove_prefix(end + 1);
    }
    return manifest;
}

}  // namespace vexa::trust
