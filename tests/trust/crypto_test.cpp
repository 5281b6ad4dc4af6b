// Digests of patch files and Ed25519 keys and signatures: the values a
// firmware build system computes with any other tool must be the same.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "run_program.hpp"
#include "temp_root.hpp"
#include "vexa/trust/patch_trust.hpp"

namespace {

using namespace vexa::trust;
using vexa::test::TempRoot;

// Bytes that repeat with no short period, so that a block read twice or
// skipped changes the digest.
std::string pseudo_random(std::size_t length) {
    // The generator is a 32-bit linear congruential step, wrapping modulo 2^32. Only the top byte
    // of each state is kept, since the low bits of such a generator repeat with short periods.
    std::string bytes(length, '\0');
    std::uint32_t state = 0x12345678;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

TEST(HashFile, GivesSizeAndTheSha256OfEveryByte) {
    TempRoot root;
    struct Case {
        const char* what;
        std::string content;
    };
    // Around the 1 MiB read block: one short, exactly one, several and a tail.
    const Case cases[] = {
        {"empty", ""},
        {"abc", "abc"},
        {"a block less one", pseudo_random((1 << 20) - 1)},
        {"one block", pseudo_random(1 << 20)},
        {"three blocks and a tail", pseudo_random(3 * (1 << 20) + 77)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        root.write("/image", c.content);
        // The name given is stored as it stands, whatever the file's path, which is how the
        // manifest gets bare names.
        const auto entry = hash_file(root.path("/image"), "zImage");
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->name, "zImage");
        EXPECT_EQ(entry->size, c.content.size());
        // sha256sum prints the hex digest first, so its first 64 characters are compared with
        // to_hex of the entry's digest.
        const auto reference = vexa::test::run_program("/usr/bin/sha256sum", {"sha256sum", root.path("/image")});
        ASSERT_EQ(reference.exit_code, 0);
        EXPECT_EQ(to_hex(entry->sha256), reference.out.substr(0, 64));
    }
}

// Without a writer, opening or reading the FIFO would block. The test can only finish if hash_file
// refuses anything that is not a regular file before reading it.
TEST(HashFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
    TempRoot root;
    std::filesystem::create_directories(root.path("/folder"));
    ASSERT_EQ(mkfifo(root.path("/fifo").c_str(), 0644), 0);
    for (const char* path : {"/missing", "/folder", "/fifo"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(hash_file(root.path(path), "zImage"));
    }
}

TEST(Ed25519, MatchesThePublishedTestVector) {
    // The first test vector of RFC 8032 (section 7.1): an empty message.
    const SecretKey secret = *from_hex<32>("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f");
    const PublicKey expected_public = *from_hex<32>("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const Signature expected_signature = *from_hex<64>(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    // Ed25519 signing is deterministic, so the same key and message must give exactly the
    // published signature bytes.
    EXPECT_EQ(public_key_of(secret), expected_public);
    EXPECT_EQ(sign(secret, ""), expected_signature);
    EXPECT_TRUE(verify(expected_public, "", expected_signature));
}

TEST(Ed25519, OnlyTheSignersKeyAndTheSignedBytesVerify) {
    const auto signer = generate_key_pair();
    const auto other = generate_key_pair();
    ASSERT_TRUE(signer && other);
    // Two separately generated pairs must differ, and the public key must be derivable again from
    // the secret one.
    EXPECT_NE(signer->secret_key, other->secret_key);
    EXPECT_EQ(public_key_of(signer->secret_key), signer->public_key);

    const std::string message = "vexa-patch-manifest 1\n" + std::string(64, 'a') + " 5 zImage\n";
    const Signature signature = sign(signer->secret_key, message);
    EXPECT_TRUE(verify(signer->public_key, message, signature));
    EXPECT_FALSE(verify(other->public_key, message, signature));

    std::string changed = message;
    // Index 30 lies in the run of 'a's after the 22-byte header line, so one changed bit in the
    // signed bytes must fail verification.
    changed[30] ^= 0x01;
    EXPECT_FALSE(verify(signer->public_key, changed, signature));
    // A single appended byte must also fail, so the signature covers the exact length and not a
    // prefix.
    EXPECT_FALSE(verify(signer->public_key, message + "\n", signature));
    // Bytes 0 and 31 end the first 32-byte half of the signature, and 32 and 63 the second; damage
    // to either half must fail.
    for (const std::size_t byte : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{63}}) {
        SCOPED_TRACE(testing::Message() << "signature byte " << byte);
        Signature damaged = signature;
        damaged[byte] ^= 0x80;
        EXPECT_FALSE(verify(signer->public_key, message, damaged));
    }
}

}  // namespace
