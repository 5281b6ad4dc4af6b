// Whole runs of the built updater on patches with a manifest and a signature:
// a listed and signed patch upgrades on every board, and a damaged or
// unsigned one ends with 25 before a setting is converted or a byte of the
// flash is touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "temp_root.hpp"
#include "vexa/trust/patch_trust.hpp"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using vexa::test::run_program;
using vexa::test::TempRoot;
using namespace vexa::trust;

// Every patch path below is built under this directory of the simulated root, and the updater
// itself is started from it.
constexpr const char* kPatchDir = "/volume1/upd@te";
// The whole content /tmp/update.message must hold after a refusal, trailing newline included,
// since it is compared exactly.
constexpr const char* kRefusedMessage =
    "extramsg=\"The upgrade patch is damaged or not signed by a trusted key. Please download the patch again.\"\n";

// Public: the table rows arrange the patch through it.
class TrustedRun : public testing::Test {
public:
    // Both pairs are made anew for each test: maker signs and is trusted, stranger only signs in
    // the untrusted-signer case.
    void SetUp() override {
        maker = *generate_key_pair();
        stranger = *generate_key_pair();
    }

    // A fresh appliance of build 500, whose old settings the run converts
    // before the flash is written, and a patch of build 950 with a kernel and
    // a system archive.
    void lay_out(const std::string& board) {
        root_.reset();
        // Each case of a table gets its own appliance, so nothing a run wrote carries into the
        // next case.
        root_.emplace();
        ASSERT_EQ(run_program(VEXA_SIM_PATH, {"vexa-sim", "create", root().dir(), "--board", board, "--build", "500"})
                      .exit_code,
                  0);
        ASSERT_EQ(run_program(VEXA_SIM_PATH, {"vexa-sim", "patch", root().dir(), "--build", "950", "--image", "zImage="})
                      .exit_code,
                  0);
        // Known content, so a successful run can be checked to have carried the archive unchanged
        // to /volume1/VexaUpgrade.tar.gz.
        root().write(patch_file("hda1.tgz"), "system archive");
    }
    // For example "zImage" gives "/volume1/upd@te/zImage", a path inside the root that root().path
    // turns into a host path.
    static std::string patch_file(const std::string& name) { return std::string(kPatchDir) + "/" + name; }

    // Lists every file of the patch but the program, as a firmware build would.
    void write_manifest() const {
        Manifest manifest;
        for (const auto& entry : fs::directory_iterator(root().path(kPatchDir))) {
            const std::string name = entry.path().filename().string();
            // The manifest never lists the program, itself or its signature; every other file of
            // the patch is hashed under its bare name.
            if (name == "updater" || name == kManifestName || name == kSignatureName) continue;
            manifest.entries.push_back(*hash_file(entry.path().string(), name));
        }
        root().write(patch_file(kManifestName), format_manifest(manifest));
    }
    // Signs the manifest text as it is on disk, so it must follow write_manifest; signing again
    // with another key replaces the signature file.
    void sign_manifest(const SecretKey& key) const {
        const std::string text = root().read(patch_file(kManifestName));
        // The signer's public key goes next to the signature, which lets the log name the signer
        // in hex.
        root().write(patch_file(kSignatureName), format_signature(public_key_of(key), sign(key, text)));
    }
    void trust(const PublicKey& key) const {
        // The updater trusts keys found in this directory; each table loop removes it at the end
        // of a case.
        root().write(std::string(kTrustedKeyDir) + "/maker.pub", format_key(key));
    }
    void flip_byte(const std::string& name, std::size_t at) const {
        std::string content = root().read(patch_file(name));
        // Toggles the lowest bit, so the size stays the same and only the hash differs, e.g. 0x41
        // becomes 0x40.
        content[at] ^= 0x01;
        root().write(patch_file(name), content);
    }

    int run_updater(std::vector<std::string> options = {}) const {
        const std::string program = root().path(patch_file("updater"));
        // The program path becomes the first argument: {"-g"} is run as {program, "-g"}.
        options.insert(options.begin(), program);
        return run_program(program, options).exit_code;
    }
    std::string update_log() const { return root().read("/var/log/vexaupdate.log"); }

    // The flash partitions, the single-device driver's table and every
    // settings file: what a refused patch must leave byte for byte. The
    // simulation's logs of requests and commands are not state.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> files;
        for (const char* dir : {"/dev", "/etc", "/usr/vexa/etc", "/sys/vexa"}) {
            // Only regular files count, so a new empty directory would not show up as a change.
            for (const auto& entry : fs::recursive_directory_iterator(root().path(dir))) {
                if (!entry.is_regular_file() || entry.path().extension() == ".log") continue;
                files[entry.path().string()] = TempRoot::slurp(entry.path().string());
            }
        }
        return files;
    }

    // Valid only after lay_out has emplaced the root.
    const TempRoot& root() const { return *root_; }

    std::optional<TempRoot> root_;
    KeyPair maker;
    KeyPair stranger;
};

TEST_F(TrustedRun, ListedPatchUpgradesAndTheLogNamesItsSigner) {
    struct Case {
        const char* board;
        bool sign;
        bool trust;
        std::vector<std::string> options;
        const char* line;
    };
    const Case cases[] = {
        {"standard", true, true, {}, "signed by the trusted key "},
        {"bantam", true, true, {}, "signed by the trusted key "},
        {"msys", true, true, {}, "signed by the trusted key "},
        {"standard", true, true, {"-g"}, "signed by the trusted key "},
        {"standard", true, false, {}, "signed by the key "},
        {"standard", false, false, {}, "The patch manifest was checked, unsigned"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.board << (c.sign ? " signed" : " unsigned")
                                        << (c.trust ? " trusted" : "") << (c.options.empty() ? "" : " -g"));
        lay_out(c.board);
        write_manifest();
        if (c.sign) sign_manifest(maker.secret_key);
        if (c.trust) trust(maker.public_key);
        EXPECT_EQ(run_updater(c.options), 0) << root().syslog();
        EXPECT_EQ(root().read("/tmp/update.progress"), "R:0:        ");
        EXPECT_THAT(update_log(), HasSubstr(c.line));
        // Unsigned rows have no signer for the log to name.
        if (c.sign) {
            EXPECT_THAT(update_log(), HasSubstr(to_hex(maker.public_key)));
        }
        const std::string image = root().read(patch_file("zImage"));
        EXPECT_EQ(root().read("/dev/mtd1").substr(0, image.size()), image);
        // The system archive was moved into place, not only the kernel written.
        EXPECT_EQ(root().read("/volume1/VexaUpgrade.tar.gz"), "system archive");
        // The next row starts with no trusted key, which the rows that do not trust rely on.
        fs::remove_all(root().path(kTrustedKeyDir));
    }
}

TEST_F(TrustedRun, RefusedPatchEndsWith25AndChangesNothing) {
    struct Case {
        const char* what;
        const char* board;
        std::vector<std::string> options;
        // Taking a const TrustedRun is why the helpers are const and the members public.
        std::function<void(const TrustedRun&)> arrange;  // after a manifest signed by the trusted maker
    };
    const Case cases[] = {
        {"flipped byte in the kernel", "standard", {}, [](const TrustedRun& t) { t.flip_byte("zImage", 4096); }},
        {"flipped byte in VERSION", "standard", {},
         [](const TrustedRun& t) {  // the build phase: still a VERSION the analysis takes
             // The offset lands on the "s" value inside buildphase="s", which becomes "r", so
             // VERSION still parses and only its hash fails.
             t.flip_byte("VERSION", t.root().read(patch_file("VERSION")).find("buildphase=\"s\"") + 12);
         }},
        {"flipped byte in the archive", "standard", {}, [](const TrustedRun& t) { t.flip_byte("hda1.tgz", 0); }},
        {"truncated kernel", "standard", {},
         [](const TrustedRun& t) {
             const std::string image = t.root().read(patch_file("zImage"));
             // One byte short: the content no longer matches the listed hash.
             t.root().write(patch_file("zImage"), image.substr(0, image.size() - 1));
         }},
        {"extra unlisted image", "standard", {},
         [](const TrustedRun& t) { t.root().write(patch_file("rd.bin"), "a ramdisk nobody listed"); }},
        {"listed image missing", "standard", {},
         [](const TrustedRun& t) { fs::remove(t.root().path(patch_file("hda1.tgz"))); }},
        {"untrusted signer", "standard", {}, [](const TrustedRun& t) { t.sign_manifest(t.stranger.secret_key); }},
        {"signature missing", "standard", {},
         [](const TrustedRun& t) { fs::remove(t.root().path(patch_file(kSignatureName))); }},
        {"manifest missing", "standard", {},
         [](const TrustedRun& t) {
             fs::remove(t.root().path(patch_file(kManifestName)));
             fs::remove(t.root().path(patch_file(kSignatureName)));
         }},
        {"only key unreadable, no manifest", "standard", {},
         [](const TrustedRun& t) {
             // An unreadable only key combined with no manifest must still end in a refusal.
             t.root().write(std::string(kTrustedKeyDir) + "/maker.pub", "damaged\n");
             fs::remove(t.root().path(patch_file(kManifestName)));
             fs::remove(t.root().path(patch_file(kSignatureName)));
         }},
        {"group update, flipped byte", "standard", {"-g"}, [](const TrustedRun& t) { t.flip_byte("zImage", 1); }},
        {"bantam, flipped byte", "bantam", {}, [](const TrustedRun& t) { t.flip_byte("zImage", 100); }},
        {"single device, flipped byte", "msys", {}, [](const TrustedRun& t) { t.flip_byte("zImage", 100); }},
        {"single device, extra unlisted image", "msys", {},
         [](const TrustedRun& t) { t.root().write(patch_file("AllLib.tgz"), "libraries nobody listed"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lay_out(c.board);
        write_manifest();
        sign_manifest(maker.secret_key);
        trust(maker.public_key);
        // Every case starts from a consistent, signed and trusted patch and breaks exactly one
        // thing.
        c.arrange(*this);
        // Taken after arrange, so the arranged damage is part of the baseline and only what the
        // run itself does is compared.
        const auto before = snapshot();
        EXPECT_EQ(run_updater(c.options), 25) << root().syslog();
        EXPECT_EQ(root().read("/tmp/update.progress").substr(0, 6), "A:-25:");
        EXPECT_EQ(root().read("/tmp/update.message"), kRefusedMessage);
        EXPECT_THAT(update_log(), HasSubstr("\tThe patch is refused: "));
        EXPECT_THAT(update_log(), HasSubstr("\tFailed to accomplish the update! (errno = 25)\n"));
        const auto after = snapshot();
        for (const auto& [file, content] : before) {
            // A file removed or rewritten by the run fails here; one it created fails in the next
            // loop.
            EXPECT_TRUE(after.contains(file) && after.at(file) == content) << file << " changed";
        }
        for (const auto& [file, content] : after) EXPECT_TRUE(before.contains(file)) << file << " appeared";
        // No backup directory means the run stopped before its backup step.
        EXPECT_FALSE(root().exists(patch_file("b@ckup")));
        EXPECT_FALSE(root().exists("/volume1/VexaUpgrade.tar.gz"));
        fs::remove_all(root().path(kTrustedKeyDir));
        // The message and log are cleared so the next case's checks, which look for substrings,
        // cannot match a line left by this one.
        fs::remove(root().path("/tmp/update.message"));
        fs::remove(root().path("/var/log/vexaupdate.log"));
    }
}

}  // namespace
