/*
 * Writes a manifest's text in the form parse_manifest reads: the header line, then "<sha256 hex>
 * <size> <name>" for each entry in name order.
 */
#include <algorithm>

#include "vexa/trust/patch_trust.hpp"

namespace vexa::trust {

std::string format_manifest(const Manifest& manifest) {
    // Pointers are sorted instead of the entries, so nothing is copied and the caller's order is
    // left as it was.
    std::vector<const ManifestEntry*> sorted;
    sorted.reserve(manifest.entries.size());
    for (const ManifestEntry& entry : manifest.entries) sorted.push_back(&entry);
    // std::string compares bytewise as unsigned char, the order the parser demands.
    std::sort(sorted.begin(), sorted.end(), [](const ManifestEntry* a, const ManifestEntry* b) { return a->name < b->name; });
    std::string text = "vexa-patch-manifest 1\n";
    for (const ManifestEntry* entry : sorted) {
        text += to_hex(entry->sha256) + " " + std::to_string(entry->size) + " " + entry->name + "\n";
    }
    return text;
}

}  // namespace vexa::trust
