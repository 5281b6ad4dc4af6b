// The decision on a patch: its files against the manifest, the manifest
// against its signature, the signer against the appliance's trusted keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "temp_root.hpp"
#include "vexa/trust/patch_trust.hpp"

namespace {

using testing::HasSubstr;
using namespace vexa::trust;
using vexa::test::TempRoot;

// Every file the fixture writes, reads or removes sits under this folder, reached through root;
// the '@' stays in the name as it is.
constexpr const char* kDir = "/volume1/upd@te";

// A patch of four files, listed and signed by the maker.
// Public: the table rows arrange the patch through it.
class PatchCheck : public testing::Test {
public:
    // The table test calls SetUp again for each row on the same root, so the folder is cleared
    // first; a file that an earlier row removed, or replaced with a folder or FIFO, must not carry
    // over into the next row.
    void SetUp() override {
        std::filesystem::remove_all(root.path(kDir));
        // Two new key pairs each time. The maker signs the manifest. The stranger is either a
        // trusted key that did not sign or an untrusted signer.
        maker = *generate_key_pair();
        stranger = *generate_key_pair();
        write_file("VERSION", "majorversion=\"3\"\nbuildnumber=\"950\"\n");
        // 70000 'k' plus "end" makes the 70003 bytes the size messages quote, and it is longer
        // than 65536, so the truncation row really shortens it.
        write_file("zImage", std::string(70000, 'k') + "end");
        write_file("rd.bin", std::string(5000, 'r'));
        write_file("hda1.tgz", "archive");
        // All four files are listed, including rd.bin, which needed leaves out. The flipped-byte
        // and grown-file checks on rd.bin show that a listed file is verified even when it is not
        // needed.
        write_manifest({"VERSION", "zImage", "rd.bin", "hda1.tgz"});
        // Signing must come after the manifest is written, because the signature covers the
        // manifest text read back from disk. Rewriting the manifest later leaves this signature
        // stale.
        sign_manifest(maker.secret_key);
    }

    std::string file(const std::string& name) const { return std::string(kDir) + "/" + name; }
    void write_file(const std::string& name, const std::string& content) const { root.write(file(name), content); }
    void write_manifest(const std::vector<std::string>& names) const {
        Manifest manifest;
        // The entry takes the bare name rather than the path, so manifest names are relative to
        // the patch folder; hash_file's result is dereferenced unchecked, so each named file must
        // already exist.
        for (const auto& name : names) manifest.entries.push_back(*hash_file(root.path(file(name)), name));
        // format_manifest puts the entries in order itself, so names may be passed in any order.
        write_file(kManifestName, format_manifest(manifest));
    }
    void sign_manifest(const SecretKey& key) const {
        const std::string text = root.read(file(kManifestName));
        // The signature file carries the signer's public key beside the signature over the exact
        // manifest bytes.
        write_file(kSignatureName, format_signature(public_key_of(key), sign(key, text)));
    }
    // An empty trusted list is the case of an appliance without keys; needed is read at call time,
    // so rows that change it take effect.
    Verdict check(const std::vector<PublicKey>& trusted) const {
        return check_patch(root.path(kDir), needed, trusted);
    }

    TempRoot root;
    KeyPair maker;
    KeyPair stranger;
    // rd.bin is listed in the manifest but not required here; rows push names the manifest lacks
    // onto this vector.
    std::vector<std::string> needed{"VERSION", "zImage", "hda1.tgz"};
};

TEST_F(PatchCheck, SignedPatchIsAcceptedWithItsSigner) {
    // With the maker among several trusted keys, and with no keys at all, the signed patch passes
    // and reports the maker as signer. The signature is therefore verified even when nothing is
    // trusted.
    for (const bool with_keys : {true, false}) {
        SCOPED_TRACE(with_keys ? "trusted keys" : "no keys");
        const Verdict verdict = check(with_keys ? std::vector{stranger.public_key, maker.public_key}
                                                : std::vector<PublicKey>{});
        EXPECT_TRUE(verdict.accepted) << verdict.reason;
        EXPECT_TRUE(verdict.had_manifest);
        EXPECT_EQ(verdict.signer, maker.public_key);
    }
}

TEST_F(PatchCheck, WithoutKeysAnUnsignedManifestIsStillChecked) {
    // Only the signature goes: with no keys the manifest alone still binds the files, as the
    // altered zImage below shows.
    std::filesystem::remove(root.path(file(kSignatureName)));
    Verdict verdict = check({});
    EXPECT_TRUE(verdict.accepted) << verdict.reason;
    EXPECT_TRUE(verdict.had_manifest);
    EXPECT_FALSE(verdict.signer);

    // "other" is 5 bytes against the listed 70003, so the size mismatch is what gets reported.
    write_file("zImage", "other");
    verdict = check({});
    EXPECT_FALSE(verdict.accepted);
    EXPECT_THAT(verdict.reason, HasSubstr("zImage has 5 bytes, the manifest lists 70003"));
}

// With neither manifest nor signature and no keys, even a changed zImage passes and had_manifest
// is false.
TEST_F(PatchCheck, WithoutKeysOrManifestThePatchIsTakenAsItIs) {
    std::filesystem::remove(root.path(file(kManifestName)));
    std::filesystem::remove(root.path(file(kSignatureName)));
    write_file("zImage", "anything");
    const Verdict verdict = check({});
    EXPECT_TRUE(verdict.accepted) << verdict.reason;
    EXPECT_FALSE(verdict.had_manifest);
}

TEST_F(PatchCheck, FlippedByteInAnyListedFileIsRefused) {
    for (const char* name : {"VERSION", "zImage", "rd.bin", "hda1.tgz"}) {
        // Offsets 0 and 6 fall inside every file; the shortest, hda1.tgz ("archive"), has 7 bytes.
        // A flipped bit keeps the size, so only the SHA-256 comparison can catch it.
        for (const std::size_t at : {std::size_t{0}, std::size_t{6}}) {
            SCOPED_TRACE(testing::Message() << name << " byte " << at);
            std::string content = root.read(file(name));
            content[at] ^= 0x01;
            write_file(name, content);
            const Verdict verdict = check({maker.public_key});
            EXPECT_FALSE(verdict.accepted);
            EXPECT_EQ(verdict.reason, std::string(name) + " does not match its SHA-256 in the manifest");
            // Flipping the bit back restores the file, so each pass starts from an accepted patch,
            // and the check after it confirms that.
            content[at] ^= 0x01;
            write_file(name, content);
            EXPECT_TRUE(check({maker.public_key}).accepted);
        }
    }
}

TEST_F(PatchCheck, EachFaultIsRefusedWithItsReason) {
    struct Case {
        const char* what;
        bool with_keys;
        std::function<void(PatchCheck&)> arrange;
        const char* reason;
    };
    // Removes one file of the patch folder by its bare name.
    const auto remove = [](PatchCheck& t, const char* name) { std::filesystem::remove(t.root.path(t.file(name))); };
    // Each row damages the freshly signed patch in one way and names the reason expected. The last
    // row writes 2 MiB (2 << 20) of 'x' so the manifest is refused by size before it is parsed.
    const Case cases[] = {
        {"truncated image", true,
         [](PatchCheck& t) { t.write_file("zImage", t.root.read(t.file("zImage")).substr(0, 65536)); },
         "zImage has 65536 bytes, the manifest lists 70003"},
        {"image that grew", true, [](PatchCheck& t) { t.write_file("rd.bin", t.root.read(t.file("rd.bin")) + "x"); },
         "rd.bin has 5001 bytes"},
        {"needed image not listed", true, [](PatchCheck& t) { t.needed.push_back("vendor"); },
         "vendor is not listed in the manifest"},
        {"needed name with a control byte", true, [](PatchCheck& t) { t.needed.push_back("ven\ndor"); },
         "ven\\x0ador is not listed"},
        {"listed file missing", true, [&](PatchCheck& t) { remove(t, "rd.bin"); }, "rd.bin is missing or cannot be read"},
        {"listed file is a folder", true,
         [&](PatchCheck& t) {
             // A folder under a listed name must be refused as unreadable, not hashed.
             remove(t, "hda1.tgz");
             std::filesystem::create_directories(t.root.path(t.file("hda1.tgz")));
         },
         "hda1.tgz is missing or cannot be read"},
        {"listed file is a FIFO", true,
         [&](PatchCheck& t) {
             remove(t, "hda1.tgz");
             // A FIFO with no writer would block a plain open-and-read, and the row expects the
             // same unreadable reason as for a missing file.
             mkfifo(t.root.path(t.file("hda1.tgz")).c_str(), 0644);
         },
         "hda1.tgz is missing or cannot be read"},
        {"signed by an untrusted key", true, [](PatchCheck& t) { t.sign_manifest(t.stranger.secret_key); },
         "signed by a key this appliance does not trust"},
        {"signature missing with keys", true, [&](PatchCheck& t) { remove(t, kSignatureName); }, "not signed"},
        {"manifest missing with keys", true,
         [&](PatchCheck& t) {
             // Both files go, so the reason is the missing manifest and not a signature without
             // its manifest.
             remove(t, kManifestName);
             remove(t, kSignatureName);
         },
         "no manifest"},
        {"signature of another manifest", true,
         [](PatchCheck& t) {
             // The new manifest is well formed and still covers every needed file, so only the
             // signature check can refuse it.
             t.write_manifest({"VERSION", "zImage", "hda1.tgz"});  // rd.bin dropped after signing
         },
         "the signature does not match the manifest"},
        {"trusted key named, another key signed", true,
         [](PatchCheck& t) {
             // The signature file names the trusted maker but holds the stranger's signature.
             // Naming a trusted key is not enough; the signature must verify under the key it
             // names.
             const std::string text = t.root.read(t.file(kManifestName));
             t.write_file(kSignatureName,
                          format_signature(t.maker.public_key, sign(t.stranger.secret_key, text)));
         },
         "the signature does not match the manifest"},
        {"damaged signature without keys", false,
         [](PatchCheck& t) {
             std::string text = t.root.read(t.file(kSignatureName));
             // Byte 100 lies in the signature hex, which starts at 73 after "ed25519 " (8), the
             // 64-digit key and a space. Swapping '0' and '1' keeps the file parseable but changes
             // the signature.
             text[100] = text[100] == '0' ? '1' : '0';
             t.write_file(kSignatureName, text);
         },
         "the signature does not match the manifest"},
        {"unreadable signature file without keys", false,
         [](PatchCheck& t) { t.write_file(kSignatureName, "ed25519 nonsense\n"); }, "MANIFEST.sig is damaged: "},
        {"signature without manifest, no keys", false, [&](PatchCheck& t) { remove(t, kManifestName); },
         "a signature but no manifest"},
        {"damaged manifest without keys", false,
         [](PatchCheck& t) { t.write_file(kManifestName, t.root.read(t.file(kManifestName)) + "junk\n"); },
         "MANIFEST is damaged: line 6"},
        {"manifest is a folder", false,
         [&](PatchCheck& t) {
             remove(t, kManifestName);
             std::filesystem::create_directories(t.root.path(t.file(kManifestName)));
         },
         "MANIFEST cannot be read as a file"},
        {"huge manifest", false,
         [](PatchCheck& t) { t.write_file(kManifestName, std::string(2 << 20, 'x')); }, "MANIFEST is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts again from the signed four-file patch. needed is reset by hand because
        // SetUp leaves it alone and some rows push onto it.
        SetUp();
        needed = {"VERSION", "zImage", "hda1.tgz"};
        c.arrange(*this);
        // With keys, only the maker is trusted, so the stranger-signed row fails on trust rather
        // than on the signature.
        const Verdict verdict = check(c.with_keys ? std::vector{maker.public_key} : std::vector<PublicKey>{});
        EXPECT_FALSE(verdict.accepted);
        EXPECT_THAT(verdict.reason, HasSubstr(c.reason));
    }
}

}  // namespace
