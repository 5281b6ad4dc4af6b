// A settings file in a temporary root, for the key-value file tests.
#ifndef VEXA_TESTS_KVFILE_FIXTURE_HPP
#define VEXA_TESTS_KVFILE_FIXTURE_HPP

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "temp_root.hpp"
#include "vexa/error.h"
#include "vexa/kvfile.h"

namespace vexa::test {

// The system path every test works on; the library maps it under the root.
inline constexpr const char* kConf = "/etc/test.conf";

class KvFileTest : public testing::Test {
protected:
    void given(const std::string& content, mode_t mode = 0644) { root.write(kConf, content, mode); }
    std::string content() const { return root.read(kConf); }
    // Files in /etc other than the target: leftovers of a rewrite.
    int other_files() const {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(root.path("/etc")))
            if (entry.path().filename() != "test.conf") ++count;
        return count;
    }

    TempRoot root;
};

}  // namespace vexa::test

#endif
