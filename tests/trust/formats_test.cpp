// The text formats a firmware build system writes and the appliance reads:
// hex, the manifest, key files and the signature file. What is written reads
// back the same; anything else is refused with a reason naming the fault.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "vexa/trust/patch_trust.hpp"

namespace {

using testing::HasSubstr;
using namespace vexa::trust;

// Two fixed 64-digit hex values, used here as digests, keys and the two halves of a signature.
constexpr const char* kDigestA = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kDigestB = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

ManifestEntry entry(const char* name, std::uint64_t size, const char* digest) {
    // Dereferenced unchecked, so the digest must be exactly 64 hex digits.
    return ManifestEntry{name, size, *from_hex<32>(digest)};
}

TEST(Hex, RoundTripsAndRefusesAnythingButItsLengthOfDigits) {
    const std::array<std::uint8_t, 4> bytes{0x00, 0x9f, 0xa0, 0xff};
    // Zero, 0x9f and 0xa0 check that each byte becomes two lower-case digits with a leading zero
    // kept and the 9/a boundary right.
    EXPECT_EQ(to_hex(bytes), "009fa0ff");
    const auto back = from_hex<32>(kDigestA);
    ASSERT_TRUE(back);
    EXPECT_EQ(to_hex(*back), kDigestA);
    // Upper-case digits are accepted on input and give the same bytes as lower-case ones.
    EXPECT_EQ(from_hex<32>(std::string(kDigestA).substr(0, 63) + "D"), from_hex<32>(std::string(kDigestA).substr(0, 63) + "d"));
    // Refused in order: 62 digits, 66 digits, a non-hex 'g', a leading space and the empty string.
    // from_hex accepts exactly twice N digits and nothing around them.
    for (const std::string& bad : {std::string(kDigestA).substr(0, 62), std::string(kDigestA) + "00",
                                  std::string(kDigestA).replace(10, 1, "g"), std::string(kDigestA).replace(0, 1, " "),
                                  std::string()}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(from_hex<32>(bad));
    }
}

TEST(ManifestFormat, IsSortedBytewiseAndReadsBackTheSame) {
    Manifest manifest;
    // Deliberately unsorted, with a zero size, the largest 64-bit size, a name with a space and a
    // non-ASCII UTF-8 name.
    manifest.entries = {entry("zImage", 1234, kDigestA), entry("VERSION", 0, kDigestB),
                        entry("\xc3\xa9t\xc3\xa9", 18446744073709551615ull, kDigestA), entry("hda1.tgz", 7, kDigestB),
                        entry("RedBoot Config", 65536, kDigestA)};
    const std::string text = format_manifest(manifest);
    // Bytewise order puts upper-case 'R' and 'V' before lower-case 'h' and 'z', and the UTF-8
    // name, whose lead byte is 0xc3, last.
    EXPECT_EQ(text, std::string("vexa-patch-manifest 1\n") + kDigestA + " 65536 RedBoot Config\n" + kDigestB +
                        " 0 VERSION\n" + kDigestB + " 7 hda1.tgz\n" +
                        kDigestA + " 1234 zImage\n" + kDigestA + " 18446744073709551615 \xc3\xa9t\xc3\xa9\n");
    std::string why;
    const auto parsed = parse_manifest(text, &why);
    ASSERT_TRUE(parsed) << why;
    ASSERT_EQ(parsed->entries.size(), 5u);
    // Formatting the parsed manifest gives back the same text, so parsing keeps the names, sizes
    // and digests unchanged.
    EXPECT_EQ(format_manifest(*parsed), text);
    ASSERT_NE(parsed->find("zImage"), nullptr);
    EXPECT_EQ(parsed->find("zImage")->size, 1234u);
    EXPECT_EQ(to_hex(parsed->find("zImage")->sha256), kDigestA);
    // find compares names exactly, so a difference in case finds nothing.
    EXPECT_EQ(parsed->find("zimage"), nullptr);

    // A header with no entries is a valid empty manifest.
    const auto empty = parse_manifest("vexa-patch-manifest 1\n", &why);
    ASSERT_TRUE(empty) << why;
    EXPECT_TRUE(empty->entries.empty());
}

TEST(ManifestFormat, RefusesAnythingElseNamingTheLine) {
    const std::string header = "vexa-patch-manifest 1\n";
    const std::string a = std::string(kDigestA) + " ";
    struct Case {
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"", "first line"},
        {"vexa-patch-manifest 2\n" + a + "1 zImage\n", "first line"},
        {"vexa-patch-manifest 1\r\n" + a + "1 zImage\n", "first line"},
        {a + "1 zImage\n", "first line"},
        {header + a + "1 zImage", "line 2: it does not end with a line feed"},
        {header + a + "1 zImage\n\n", "line 3"},
        {header + a + "1 zImage\r\n", "line 2: the name"},
        {header + std::string(kDigestA).substr(1) + " 1 zImage\n", "line 2: the SHA-256"},
        {header + std::string(kDigestA).replace(5, 1, "x") + " 1 zImage\n", "line 2: the SHA-256"},
        {header + a + "-1 zImage\n", "line 2: the size"},
        {header + a + "+1 zImage\n", "line 2: the size"},
        {header + a + "01 zImage\n", "line 2: the size"},
        {header + a + "18446744073709551616 zImage\n", "line 2: the size"},
        {header + a + " zImage\n", "line 2: the size"},
        {header + a + "1\n", "line 2: it is not"},
        {header + a + "1 \n", "line 2: the name"},
        {header + a + "1 rd/bin\n", "line 2: the name"},
        {header + a + "1 .\n", "line 2: the name"},
        {header + a + "1 ..\n", "line 2: the name"},
        {header + a + "1  zImage\n", "line 2: the name"},
        {header + a + "1 zImage \n", "line 2: the name"},
        {header + a + "1 z\tImage\n", "line 2: the name"},
        {header + a + "1 z\x7fImage\n", "line 2: the name"},
        {header + a + "1 MANIFEST\n", "line 2: the manifest lists itself"},
        {header + a + "1 MANIFEST.sig\n", "line 2: the manifest lists itself"},
        {header + a + "1 zImage\n" + a + "2 zImage\n", "line 3: the name is listed twice"},
        {header + a + "1 zImage\n" + a + "1 VERSION\n", "line 3: the names are not sorted"},
        {header + a + "1 VERSION\n" + a + "1 zImage\x01\n", "line 3: the name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "manifest [" << c.text << "]");
        std::string why;
        // Every refusal must also fill why with a reason naming the line or field at fault.
        EXPECT_FALSE(parse_manifest(c.text, &why));
        EXPECT_THAT(why, HasSubstr(c.why));
    }
}

TEST(KeyFormat, IsOneLineOfHexAndNothingElse) {
    const auto key = *from_hex<32>(kDigestA);
    EXPECT_EQ(format_key(key), std::string(kDigestA) + "\n");
    EXPECT_EQ(parse_key(format_key(key)), key);
    // Both the one-line form and the same line without its line feed read back as the key.
    EXPECT_EQ(parse_key(kDigestA), key);  // an editor may drop the last line feed
    const std::string line = kDigestA;
    // Refused: short, long, a trailing space, CR LF, an extra empty line, a leading space, two
    // keys and a bare line feed.
    for (const std::string& bad : {line.substr(2) + "\n", line + "00\n", line + " \n", line + "\r\n", line + "\n\n",
                                  " " + line + "\n", line + "\n" + line + "\n", std::string("\n")}) {
        SCOPED_TRACE(testing::Message() << "key file [" << bad << "]");
        EXPECT_FALSE(parse_key(bad));
    }
}

TEST(SignatureFormat, IsOneLineNamingAlgorithmKeyAndSignature) {
    const PublicKey signer = *from_hex<32>(kDigestA);
    const Signature signature = *from_hex<64>(std::string(kDigestB) + kDigestA);
    const std::string text = format_signature(signer, signature);
    // The format is "ed25519", the signer key and the 128-digit signature, separated by single
    // spaces and ending in one line feed.
    EXPECT_EQ(text, std::string("ed25519 ") + kDigestA + " " + kDigestB + kDigestA + "\n");
    std::string why;
    const auto parsed = parse_signature(text, &why);
    ASSERT_TRUE(parsed) << why;
    EXPECT_EQ(parsed->signer, signer);
    EXPECT_EQ(parsed->signature, signature);

    const std::string key = kDigestA;
    const std::string sig = std::string(kDigestB) + kDigestA;
    struct Case {
        std::string text;
        const char* why;
    };
    // The algorithm must be exactly lower-case "ed25519"; the key and signature fields must each
    // be the exact number of hex digits, with nothing else after them on the line.
    const Case cases[] = {
        {"", "ed25519"},
        {"rsa " + key + " " + sig + "\n", "ed25519"},
        {"ED25519 " + key + " " + sig + "\n", "ed25519"},
        {"ed25519 " + key + "\n", "it is not"},
        {"ed25519 " + key + "  " + sig + "\n", "signature is not"},
        {"ed25519 " + key.substr(1) + " " + sig + "x\n", "it is not"},
        {"ed25519 " + key + " " + sig.substr(2) + "\n", "signature is not"},
        {"ed25519 " + key + " " + sig + " extra\n", "signature is not"},
        {"ed25519 " + key + " " + sig + "\r\n", "signature is not"},
        {"ed25519 " + key.substr(0, 63) + "z " + sig + "\n", "public key is not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "signature file [" << c.text << "]");
        EXPECT_FALSE(parse_signature(c.text, &why));
        EXPECT_THAT(why, HasSubstr(c.why));
    }
}

}  // namespace
