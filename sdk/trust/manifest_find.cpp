/*
 * Finds an entry by exact name with a linear scan and returns a pointer into entries, or null.
 */
#include <algorithm>

#include "vexa/trust/patch_trust.hpp"

namespace vexa::trust {

const ManifestEntry* Manifest::find(std::string_view name) const {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const ManifestEntry& entry) { return entry.name == name; });
    // The pointer stays valid only while entries is not modified.
    return it == entries.end() ? nullptr : &*it;
}

}  // namespace vexa::trust
