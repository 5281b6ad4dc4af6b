// The appliance's trusted keys: every "*.pub" file of its key folder, and
// every one that cannot be used named, so that the run never mistakes a
// broken key for an appliance without keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_root.hpp"
#include "vexa/trust/patch_trust.hpp"

namespace {

using namespace vexa::trust;
using vexa::test::TempRoot;

TEST(TrustedKeys, NoFolderMeansNoKeys) {
    TempRoot root;
    std::vector<std::string> skipped;
    EXPECT_TRUE(load_trusted_keys(kTrustedKeyDir, &skipped).empty());
    EXPECT_TRUE(skipped.empty());
}

TEST(TrustedKeys, EveryPubFileIsReadAndEveryBadOneNamed) {
    TempRoot root;
    const auto a = *generate_key_pair();
    const auto b = *generate_key_pair();
    const std::string dir = std::string(kTrustedKeyDir) + "/";
    root.write(dir + "b-maker.pub", format_key(b.public_key));
    root.write(dir + "a-maker.pub", format_key(a.public_key));
    root.write(dir + "a-copy.pub", format_key(a.public_key));
    root.write(dir + "broken.pub", "not a key\n");
    root.write(dir + "a-maker.sec", format_key(b.secret_key), 0600);
    root.write(dir + "README", "keys of the maker\n");
    std::filesystem::create_directories(root.path(dir + "folder.pub"));
    std::vector<std::string> skipped;
    EXPECT_EQ(load_trusted_keys(kTrustedKeyDir, &skipped), (std::vector{a.public_key, b.public_key}));
    EXPECT_EQ(skipped, (std::vector<std::string>{"broken.pub", "folder.pub"}));
}

TEST(TrustedKeys, AFolderThatCannotBeListedIsNamed) {
    TempRoot root;
    root.write(kTrustedKeyDir, "a file where the folder should be\n");
    std::vector<std::string> skipped;
    EXPECT_TRUE(load_trusted_keys(kTrustedKeyDir, &skipped).empty());
    EXPECT_EQ(skipped, std::vector<std::string>{kTrustedKeyDir});
}

}  // namespace
