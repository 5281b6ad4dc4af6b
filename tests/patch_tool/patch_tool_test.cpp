// The built vexa-patch on patch directories, and vexa-sim's trusted keys and
// signed patches under the built updater: keys that are never replaced or
// shown, manifests a firmware build could write by hand, and checks that
// decide as the run decides.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "temp_root.hpp"

namespace {

namespace fs = std::filesystem;
using vexa::test::run_program;
using vexa::test::TempRoot;

// exit_code stays -1 when the spawn or the wait fails or the child ends by a signal, so a test
// expecting 0, 1 or 2 fails on any of those.
struct Streams {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// An image with every byte value, so that no text handling can pass for hashing.
std::string binary_image(std::size_t size) {
    std::string image(size, '\0');
    // Byte i is (7i + i/256) & 0xFF. Because 7 is odd, each run of 256 bytes takes all 256 values,
    // and the i/256 term shifts each run: byte 256 is (1792 + 1) & 0xFF = 1, not 0, so no two runs
    // repeat. Byte 0 is a NUL.
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return image;
}

class PatchTool : public testing::Test {
protected:
    // Each test gets two new key pairs, a and b, made by the tool itself, and three key folders.
    // trusts-a holds only a.pub, trusts-b only b.pub, and trusts-none is empty. Tests pick a
    // folder by name through key().
    void SetUp() override {
        fs::create_directories(patch_dir());
        fs::create_directories(root.path("/keys"));
        // A fatal failure in SetUp skips the test body, so no test runs without its keys.
        ASSERT_EQ(tool({"keygen", key("a.sec"), key("a.pub")}).exit_code, 0);
        ASSERT_EQ(tool({"keygen", key("b.sec"), key("b.pub")}).exit_code, 0);
        fs::create_directories(key("trusts-a"));
        fs::create_directories(key("trusts-b"));
        fs::create_directories(key("trusts-none"));
        fs::copy_file(key("a.pub"), key("trusts-a/a.pub"));
        fs::copy_file(key("b.pub"), key("trusts-b/b.pub"));
    }

    // Both streams of a run of vexa-patch, each read from a file of its own.
    Streams tool(std::vector<std::string> args) const {
        // argv[0] is the program name, so the tool sees the argument layout a shell would give it.
        args.insert(args.begin(), "vexa-patch");
        std::vector<char*> argv;
        // data() gives the mutable char* that posix_spawn's argv needs; args is a copy owned by
        // this call, so the pointers stay valid through the spawn.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // Both streams go to files truncated on each run, so one call's output never mixes into
        // the next. No pipe can fill up and block the child, and the files are read only after the
        // wait.
        const std::string out = root.path("/tmp/tool.out");
        const std::string err = root.path("/tmp/tool.err");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        Streams result;
        // The child gets the test's own environment unchanged through environ.
        if (posix_spawn(&pid, VEXA_PATCH_TOOL_PATH, &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            // Only a normal exit sets exit_code; a child killed by a signal leaves it at -1.
            if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        result.out = TempRoot::slurp(out);
        result.err = TempRoot::slurp(err);
        return result;
    }

    // Keys live under /keys of the temporary root and patch files under /work/patch. A name with a
    // slash, like b@ckup/mtd_zImage, makes a subfolder.
    std::string key(const std::string& name) const { return root.path("/keys/" + name); }
    std::string patch_dir() const { return root.path("/work/patch"); }
    std::string patch_file(const std::string& name) const { return patch_dir() + "/" + name; }
    void put(const std::string& name, const std::string& content) const {
        root.write("/work/patch/" + name, content);
    }
    // The key's hex, without the line feed.
    std::string key_hex(const std::string& name) const { return TempRoot::slurp(key(name)).substr(0, 64); }

    // A patch as a firmware build makes it: VERSION and a kernel, listed and signed with key a.
    void signed_patch() const {
        // The folder is emptied first, so the patch holds exactly VERSION and zImage, with no
        // MANIFEST or signature from an earlier case.
        fs::remove_all(patch_dir());
        put("VERSION", "majorversion=\"3\"\nbuildnumber=\"950\"\n");
        // The check test truncates this kernel to 69999 bytes and writes a 70000-byte image with
        // only its first byte changed, so the size here must stay 70000.
        put("zImage", binary_image(70000));
        // manifest must run before sign, since sign refuses a folder without a manifest or one
        // whose files differ from it.
        ASSERT_EQ(tool({"manifest", patch_dir()}).exit_code, 0);
        ASSERT_EQ(tool({"sign", patch_dir(), key("a.sec")}).exit_code, 0);
    }

    // What sha256sum says of a file of the patch: the independent reference.
    std::string sha256(const std::string& name) const {
        // sha256sum prints the hex digest and then the name, so the first 64 characters are the
        // digest.
        const auto result = run_program("/usr/bin/sha256sum", {"sha256sum", patch_file(name)});
        return result.out.substr(0, 64);
    }

    // gtest makes a new fixture per test, so each test starts from an empty root.
    TempRoot root;
};

// The new pair c tests keygen apart from SetUp. The secret must have mode 0600, and both files
// must hold 64 lowercase hex digits and a line feed. The secret's hex must appear in neither
// stream.
TEST_F(PatchTool, KeygenWritesASecretOnlyItsOwnerReadsAndNeverShowsIt) {
    const Streams made = tool({"keygen", key("c.sec"), key("c.pub")});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    struct stat st {};
    ASSERT_EQ(stat(key("c.sec").c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, so only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string secret = TempRoot::slurp(key("c.sec"));
    const std::string public_key = TempRoot::slurp(key("c.pub"));
    for (const std::string& text : {secret, public_key}) {
        ASSERT_EQ(text.size(), 65u) << text;
        // A result of 64 means the first 64 characters are all lowercase hex and the 65th, already
        // known to be the last, is not.
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), 64u) << text;
        EXPECT_EQ(text.back(), '\n');
    }
    EXPECT_NE(secret, public_key);
    // Differing from SetUp's a.sec shows each run makes a new key.
    EXPECT_NE(secret, TempRoot::slurp(key("a.sec")));
    // public_key already ends in a line feed, so stdout is exactly this one line.
    EXPECT_EQ(made.out, "public key " + public_key);
    EXPECT_EQ((made.out + made.err).find(secret.substr(0, 64)), std::string::npos);
}

TEST_F(PatchTool, KeygenNeverReplacesAKeyNorLeavesHalfAPair) {
    const std::string secret_a = TempRoot::slurp(key("a.sec"));
    const std::string public_a = TempRoot::slurp(key("a.pub"));
    struct Case {
        const char* what;
        std::string secret_file;
        std::string public_file;
        std::string not_left;  // a file the failed run must not leave behind
    };
    // not_left is the file the refused run would have created. In "one file for both" that is the
    // shared file itself. In "no such folder" only the secret's folder is missing, so x.pub must
    // not be left as half a pair.
    const Case cases[] = {
        {"secret exists", key("a.sec"), key("new.pub"), key("new.pub")},
        {"public exists", key("new.sec"), key("a.pub"), key("new.sec")},
        {"one file for both", key("both"), key("both"), key("both")},
        {"no such folder", key("none/x.sec"), key("x.pub"), key("x.pub")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Streams refused = tool({"keygen", c.secret_file, c.public_file});
        // Exit 1 is a refusal, apart from the 2 that WrongUseIsAUsageError expects for bad
        // arguments.
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err, "");
        EXPECT_FALSE(fs::exists(c.not_left));
        // The existing pair is compared after every case, so no refusal may overwrite or truncate
        // it.
        EXPECT_EQ(TempRoot::slurp(key("a.sec")), secret_a);
        EXPECT_EQ(TempRoot::slurp(key("a.pub")), public_a);
    }
}

TEST_F(PatchTool, ManifestListsEveryRegularFileWithItsSizeAndSha256) {
    put("VERSION", "buildnumber=\"950\"\n");
    put("zImage", binary_image(200000));
    put("empty", "");
    put("updater", "#!/bin/sh\n");
    // Only regular files directly in the patch folder are listed: VERSION, zImage, empty and
    // updater make the 4. The subfolder's file is not among them.
    put("b@ckup/mtd_zImage", "a folder's file is no file of the patch");
    // The link points at a listed file, yet it is reported on stderr and not counted.
    fs::create_symlink("zImage", patch_file("kernel-link"));
    // A signature present before the run must be removed once the manifest is rewritten with other
    // content.
    put("MANIFEST.sig", "left from an earlier manifest\n");

    const Streams listed = tool({"manifest", patch_dir()});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out, "listed 4 files in " + patch_file("MANIFEST") + "\n");
    // The manifest is a header line, then one line per file: digest, byte size and name. The sizes
    // follow from the content: VERSION's buildnumber="950" plus a line feed is 18 bytes, and the
    // script is 10.
    EXPECT_NE(listed.err.find("[kernel-link] is a link"), std::string::npos) << listed.err;
    // Sorted bytewise: upper case before lower case.
    EXPECT_EQ(TempRoot::slurp(patch_file("MANIFEST")),
              "vexa-patch-manifest 1\n" + sha256("VERSION") + " 18 VERSION\n" + sha256("empty") + " 0 empty\n" +
                  sha256("updater") + " 10 updater\n" + sha256("zImage") + " 200000 zImage\n");
    EXPECT_FALSE(fs::exists(patch_file("MANIFEST.sig"))) << "a signature of another manifest cannot verify";
}

// Rerunning manifest on an unchanged signed patch reports "unchanged". It leaves MANIFEST.sig byte
// for byte as it was.
TEST_F(PatchTool, ManifestKeepsTheSignatureOnlyWhileItSaysTheSame) {
    signed_patch();
    const std::string signature = TempRoot::slurp(patch_file("MANIFEST.sig"));
    const Streams again = tool({"manifest", patch_dir()});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.out, "unchanged: 2 files in " + patch_file("MANIFEST") + "\n");
    EXPECT_EQ(TempRoot::slurp(patch_file("MANIFEST.sig")), signature);

    // One extra byte changes both the size and the digest. The manifest is rewritten, the old
    // signature deleted, and stderr asks for a new signature.
    put("zImage", binary_image(70001));
    const Streams changed = tool({"manifest", patch_dir()});
    EXPECT_EQ(changed.exit_code, 0);
    EXPECT_NE(changed.err.find("sign again"), std::string::npos) << changed.err;
    EXPECT_FALSE(fs::exists(patch_file("MANIFEST.sig")));
}

// A tab, a line feed or an escape byte in a name would break the one-line-per-file format. The
// whole run is refused, and no MANIFEST is left, not even one without that name.
TEST_F(PatchTool, ManifestRefusesNamesItCannotCarry) {
    for (const char* name : {"tab\tname", "line\nfeed", "escape\x1b[2J"}) {
        SCOPED_TRACE(name);
        // Each case rebuilds the folder, so the previous case's odd file cannot fail this one.
        fs::remove_all(patch_dir());
        put("VERSION", "buildnumber=\"950\"\n");
        put(name, "x");
        const Streams refused = tool({"manifest", patch_dir()});
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_NE(refused.err, "");
        EXPECT_FALSE(fs::exists(patch_file("MANIFEST")));
    }
}

TEST_F(PatchTool, SignVouchesOnlyForTheFilesAsTheyAre) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string secret_file;
    };
    const Case cases[] = {
        {"no manifest", [&] { fs::remove(patch_file("MANIFEST")); }, key("a.sec")},
        {"image changed after the manifest", [&] { put("zImage", "changed"); }, key("a.sec")},
        {"file added after the manifest", [&] { put("hda1.tgz", "archive"); }, key("a.sec")},
        {"listed file removed", [&] { fs::remove(patch_file("zImage")); }, key("a.sec")},
        {"manifest edited", [&] { put("MANIFEST", "vexa-patch-manifest 1\n"); }, key("a.sec")},
        {"secret readable by others",
         [&] { fs::permissions(key("a.sec"), fs::perms::others_read, fs::perm_options::add); }, key("a.sec")},
        {"a file holding no key", [&] { root.write("/keys/junk.sec", "not a key\n", 0600); }, key("junk.sec")},
        {"no key file", [] {}, key("missing.sec")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // a.sec is reset to owner read and write before each case, so the case that adds
        // others_read cannot carry over into later cases.
        fs::permissions(key("a.sec"), fs::perms::owner_read | fs::perms::owner_write);
        fs::remove_all(patch_dir());
        put("VERSION", "buildnumber=\"950\"\n");
        put("zImage", binary_image(5000));
        ASSERT_EQ(tool({"manifest", patch_dir()}).exit_code, 0);
        // arrange breaks one thing after a good manifest of VERSION and a 5000-byte kernel has
        // been written.
        c.arrange();
        const Streams refused = tool({"sign", patch_dir(), c.secret_file});
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_NE(refused.err, "");
        // A refused sign must leave no signature file, not even an empty or partial one.
        EXPECT_FALSE(fs::exists(patch_file("MANIFEST.sig")));
    }
    // The successful signing comes after all refusals, with a.sec reset to 0600. It shows the
    // refusals left the key usable.
    fs::permissions(key("a.sec"), fs::perms::owner_read | fs::perms::owner_write);
    fs::remove_all(patch_dir());
    put("VERSION", "buildnumber=\"950\"\n");
    ASSERT_EQ(tool({"manifest", patch_dir()}).exit_code, 0);
    const Streams signed_ = tool({"sign", patch_dir(), key("a.sec")});
    EXPECT_EQ(signed_.exit_code, 0) << signed_.err;
    // stdout names the signer by its public key's hex, which key_hex reads from a.pub.
    EXPECT_EQ(signed_.out, "signed " + patch_file("MANIFEST") + " with key " + key_hex("a.pub") + "\n");
    EXPECT_EQ((signed_.out + signed_.err).find(key_hex("a.sec")), std::string::npos);
    // The signature file opens with the 8 characters "ed25519 " and then the signer's 64 hex
    // digits, so 72 characters are compared.
    EXPECT_EQ(TempRoot::slurp(patch_file("MANIFEST.sig")).substr(0, 8 + 64), "ed25519 " + key_hex("a.pub"));
}

TEST_F(PatchTool, CheckDecidesAsTheRunWould) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* keys;
        int exit_code;
    };
    // exit_code 0 means accepted. With the empty trusts-none folder, an unsigned patch or one with
    // no manifest is accepted. A signature that does not match the current manifest is still
    // refused there.
    const Case cases[] = {
        {"signed by a trusted key", [] {}, "trusts-a", 0},
        {"signed by a key not trusted", [] {}, "trusts-b", 1},
        {"signed, appliance without keys", [] {}, "trusts-none", 0},
        {"one byte of the kernel flipped", [&] { put("zImage", "\x01" + binary_image(70000).substr(1)); },
         "trusts-a", 1},
        {"one byte of VERSION flipped", [&] { put("VERSION", "majorversion=\"3\"\nbuildnumber=\"951\"\n"); },
         "trusts-a", 1},
        {"kernel truncated", [&] { fs::resize_file(patch_file("zImage"), 69999); }, "trusts-a", 1},
        {"unlisted archive added", [&] { put("hda1.tgz", "archive"); }, "trusts-a", 1},
        {"listed kernel missing", [&] { fs::remove(patch_file("zImage")); }, "trusts-a", 1},
        {"signature missing, appliance with keys", [&] { fs::remove(patch_file("MANIFEST.sig")); }, "trusts-a", 1},
        {"signature missing, appliance without keys", [&] { fs::remove(patch_file("MANIFEST.sig")); }, "trusts-none",
         0},
        {"signature of an earlier manifest, appliance without keys",
         [&] {
             // The signature is saved first, because rewriting a changed manifest deletes it. It
             // is then put back beside the new MANIFEST.
             const std::string signature = TempRoot::slurp(patch_file("MANIFEST.sig"));
             put("zImage", "another kernel");
             // A fatal check in this lambda returns only from the lambda; the case still goes on
             // to run check.
             ASSERT_EQ(tool({"manifest", patch_dir()}).exit_code, 0);
             put("MANIFEST.sig", signature);
         },
         "trusts-none", 1},
        {"no manifest, appliance without keys",
         [&] {
             fs::remove(patch_file("MANIFEST"));
             fs::remove(patch_file("MANIFEST.sig"));
         },
         "trusts-none", 0},
        {"no manifest, appliance with keys",
         [&] {
             fs::remove(patch_file("MANIFEST"));
             fs::remove(patch_file("MANIFEST.sig"));
         },
         "trusts-a", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a fresh patch signed with a.
        signed_patch();
        c.arrange();
        // --keys names the folder of trusted public keys.
        const Streams checked = tool({"check", patch_dir(), "--keys", key(c.keys)});
        EXPECT_EQ(checked.exit_code, c.exit_code) << checked.out << checked.err;
        // The verdict must open the second line: its position equals one past the first line feed.
        // With no line feed, npos + 1 wraps to 0, and the verdict must then open stdout.
        EXPECT_EQ(checked.out.find(c.exit_code == 0 ? "accepted: " : "refused: "), checked.out.find('\n') + 1)
            << checked.out;
    }
}

TEST_F(PatchTool, WrongUseIsAUsageError) {
    // Each list is malformed: no verb, a missing operand, --keys without a folder, the unknown
    // flag --key, or the unknown verb verify. Every one must exit 2, print nothing on stdout and
    // print the usage text on stderr.
    const std::vector<std::string> cases[] = {
        {}, {"keygen", key("x.sec")}, {"manifest"}, {"sign", patch_dir()}, {"check"},
        {"check", patch_dir(), "--keys"}, {"check", patch_dir(), "--key", key("trusts-a")}, {"verify", patch_dir()},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Streams wrong = tool(args);
        EXPECT_EQ(wrong.exit_code, 2);
        EXPECT_EQ(wrong.out, "");
        EXPECT_NE(wrong.err.find("usage: vexa-patch"), std::string::npos);
    }
}

// ---- vexa-sim: the keys an appliance trusts, the patches it signs ----

class SimulatedTrust : public PatchTool {
protected:
    // Only vexa-sim's exit code is kept; its output is not checked.
    int sim(std::vector<std::string> args) const {
        args.insert(args.begin(), "vexa-sim");
        return run_program(VEXA_SIM_PATH, args).exit_code;
    }
    std::string flash() const {
        std::string all;
        // The eight devices /dev/mtd0 to /dev/mtd7 are joined, each followed by "|". One
        // comparison then shows any change, including bytes moved across a device boundary.
        for (int i = 0; i < 8; ++i) all += root.read("/dev/mtd" + std::to_string(i)) + "|";
        return all;
    }
    int run_updater() const {
        // The updater runs from the folder vexa-sim writes, with its own path as argv[0].
        const std::string program = root.path("/volume1/upd@te/updater");
        return run_program(program, {program}).exit_code;
    }
    std::string progress() const { return root.read("/tmp/update.progress"); }
};

TEST_F(SimulatedTrust, CreateInstallsExactlyTheKeysGiven) {
    ASSERT_EQ(sim({"create", root.dir(), "--board", "standard", "--build", "900", "--trust", key("a.pub"), "--trust",
                   key("b.pub")}),
              0);
    // Each --trust file is installed under its own name in /etc.defaults/patchkeys.
    EXPECT_EQ(root.read("/etc.defaults/patchkeys/a.pub"), TempRoot::slurp(key("a.pub")));
    EXPECT_EQ(root.read("/etc.defaults/patchkeys/b.pub"), TempRoot::slurp(key("b.pub")));

    // A second create with only b.pub drops a.pub, so the trusted set is replaced, not added to.
    ASSERT_EQ(sim({"create", root.dir(), "--board", "standard", "--build", "900", "--trust", key("b.pub")}), 0);
    EXPECT_FALSE(root.exists("/etc.defaults/patchkeys/a.pub"));
    EXPECT_TRUE(root.exists("/etc.defaults/patchkeys/b.pub"));

    struct Case {
        const char* what;
        std::vector<std::string> trusted;
    };
    const Case refused[] = {
        {"a key file missing", {key("missing.pub")}},
        {"a file without a key", {root.path("/etc.defaults/VERSION")}},
        {"two keys of one name", {key("a.pub"), key("trusts-b/a.pub")}},
    };
    // trusts-b/a.pub holds b's key under the name a.pub. The third case thus gives two different
    // keys that would land on one file name.
    fs::copy_file(key("b.pub"), key("trusts-b/a.pub"));
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"create", root.dir(), "--board", "standard", "--build", "900"};
        for (const std::string& file : c.trusted) args.insert(args.end(), {"--trust", file});
        // Each refused create exits 2 and leaves b.pub from the previous create in place.
        EXPECT_EQ(sim(args), 2);
        EXPECT_TRUE(root.exists("/etc.defaults/patchkeys/b.pub")) << "nothing is written before the options pass";
    }
}

TEST_F(SimulatedTrust, PatchCarriesAManifestWhenAskedAndTheUpdaterTakesOnlyTrustedSignatures) {
    ASSERT_EQ(sim({"create", root.dir(), "--board", "standard", "--build", "900", "--trust", key("a.pub")}), 0);
    // The flash is recorded after create and before any patch, so every refused update is compared
    // with an untouched flash.
    const std::string flash_before = flash();
    const std::string patch = root.path("/volume1/upd@te");

    ASSERT_EQ(sim({"patch", root.dir(), "--build", "950"}), 0);
    // Without --manifest or --key, the patch has no MANIFEST.
    EXPECT_FALSE(root.exists("/volume1/upd@te/MANIFEST")) << "a patch of the older kind unless asked";

    struct Case {
        const char* what;
        std::vector<std::string> options;
        int check;
    };
    const Case refused[] = {
        {"no manifest", {}, 1},
        {"manifest without signature", {"--manifest"}, 1},
        {"signed by a key not trusted", {"--key", key("b.sec")}, 1},
    };
    // Each case builds a patch that check refuses. The updater must then exit 25, write a progress
    // line starting "A:-25:", and leave all eight devices unchanged.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"patch", root.dir(), "--build", "950"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // Each patch run rewrites the folder, so no case sees the previous one's manifest or
        // signature.
        ASSERT_EQ(sim(args), 0);
        EXPECT_EQ(tool({"check", patch}).exit_code, c.check);
        EXPECT_EQ(run_updater(), 25) << root.syslog();
        EXPECT_EQ(progress().substr(0, 6), "A:-25:");
        EXPECT_EQ(flash(), flash_before);
    }

    // Signed with a, the one key create installed, the patch passes both check and the updater.
    ASSERT_EQ(sim({"patch", root.dir(), "--build", "950", "--key", key("a.sec")}), 0);
    const Streams checked = tool({"check", patch});
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    EXPECT_NE(checked.out.find("accepted: 2 files match the manifest, signed by " + key_hex("a.pub")),
              std::string::npos)
        << checked.out;
    // The updater in the patch folder is a link, reported on stderr and left out of the "2 files".
    EXPECT_NE(checked.err.find("[updater] is a link"), std::string::npos) << checked.err;
    EXPECT_EQ(run_updater(), 0) << root.syslog();
    EXPECT_EQ(progress(), "R:0:        ");
    const std::string image = root.read("/volume1/upd@te/zImage");
    // The device is compared only over the image's length; the rest of mtd1 is not checked.
    EXPECT_EQ(root.read("/dev/mtd1").substr(0, image.size()), image);
}

TEST_F(SimulatedTrust, PatchRefusesAKeyItCannotUseBeforeUnpacking) {
    ASSERT_EQ(sim({"create", root.dir(), "--board", "standard", "--build", "900"}), 0);
    // With group_read added, a.sec is a key the tool must not use. missing.sec does not exist, and
    // VERSION holds no key.
    fs::permissions(key("a.sec"), fs::perms::group_read, fs::perm_options::add);
    for (const std::string& secret : {key("a.sec"), key("missing.sec"), root.path("/etc.defaults/VERSION")}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(sim({"patch", root.dir(), "--build", "950", "--key", secret}), 2);
        // upd@te must not exist at all, so the key is refused before anything is unpacked.
        EXPECT_FALSE(root.exists("/volume1/upd@te"));
    }
}

}  // namespace
