// A sectioned settings file in a temporary root, and string hashes built from
// and compared as plain maps, for the sectioned file tests.
#ifndef VEXA_TESTS_SECTION_FIXTURE_HPP
#define VEXA_TESTS_SECTION_FIXTURE_HPP

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "temp_root.hpp"
#include "vexa/error.h"
#include "vexa/section.h"

namespace vexa::test {

inline constexpr const char* kConf = "/etc/sections.conf";

using Entries = std::map<std::string, std::string>;

// Owns a table; calls that may replace it get the address of `raw`.
class Hash {
public:
    Hash() : raw(VLIBSzHashAlloc(0)) {}
    explicit Hash(const Entries& entries) : Hash() {
        for (const auto& [key, value] : entries) EXPECT_GE(VLIBSzHashSetValue(&raw, key.c_str(), value.c_str()), 0);
    }
    ~Hash() { VLIBSzHashFree(raw); }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    Entries entries() const {
        PVLIBSzList keys = PslVLIBSzListAlloc(0);
        VLIBSzHashEnumKey(raw, &keys);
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

class SectionTest : public testing::Test {
protected:
    void given(const std::string& content, mode_t mode = 0644) { root.write(kConf, content, mode); }
    std::string content() const { return root.read(kConf); }
    // The entries of the section as read from the file (empty when missing).
    Entries read(const char* name) const {
        Hash hash;
        EXPECT_GE(VLIBFileGetSection(kConf, name, &hash.raw), 0);
        return hash.entries();
    }
    // Files in /etc other than the target: leftovers of a rewrite.
    int other_files() const {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(root.path("/etc")))
            if (entry.path().filename() != "sections.conf") ++count;
        return count;
    }

    TempRoot root;
};

}  // namespace vexa::test

#endif
