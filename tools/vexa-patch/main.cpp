// vexa-patch: makes and checks trusted patches.
//   vexa-patch keygen SECRET_FILE PUBLIC_FILE   a new Ed25519 key pair
//   vexa-patch manifest DIR                     DIR/MANIFEST for every file of the patch
//   vexa-patch sign DIR SECRET_FILE             DIR/MANIFEST.sig
//   vexa-patch check DIR [--keys KEYDIR]        what the updater would decide
//
// The secret key is written once, readable by its owner only, and never
// printed. Exit status: 0 done (check: accepted), 1 a failure or a refused
// patch (the reason said), 2 a usage error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "patch_files.hpp"
#include "vexa/support/shown.hpp"
#include "vexa/trust/patch_trust.hpp"

namespace trust = vexa::trust;
namespace tool = vexa::patch_tool;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: vexa-patch keygen SECRET_FILE PUBLIC_FILE\n"
                 "       vexa-patch manifest DIR\n"
                 "       vexa-patch sign DIR SECRET_FILE\n"
                 "       vexa-patch check DIR [--keys KEYDIR]\n");
    return 2;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "vexa-patch: %s\n", why.c_str());
    return 1;
}

std::string shown(const std::string& text) { return vexa::shown(text); }

// Creates a key file that did not exist: an existing key is never replaced.
bool create_key_file(const std::string& path, const std::string& text, mode_t mode, std::string* why) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        *why = "cannot create [" + shown(path) + "]: " + std::strerror(errno) +
               (errno == EEXIST ? " (an existing key is never replaced)" : "");
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                         fchmod(fd, mode) == 0 && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (written && closed) return true;
    *why = "cannot write [" + shown(path) + "]: " + std::strerror(errno);
    unlink(path.c_str());
    return false;
}

int keygen(const std::string& secret_file, const std::string& public_file) {
    std::optional<trust::KeyPair> pair = trust::generate_key_pair();
    if (!pair) return fail("the kernel gave no random bytes for a key");
    std::string secret_text = trust::format_key(pair->secret_key);
    tool::wipe(&pair->secret_key);
    std::string why;
    const bool secret_written = create_key_file(secret_file, secret_text, 0600, &why);
    explicit_bzero(secret_text.data(), secret_text.size());
    if (!secret_written) return fail(why);
    // Without its public half the new secret is of no use: it goes again.
    if (!create_key_file(public_file, trust::format_key(pair->public_key), 0644, &why)) {
        unlink(secret_file.c_str());
        return fail(why);
    }
    std::printf("public key %s\n", trust::to_hex(pair->public_key).c_str());
    return 0;
}

int manifest(const std::string& dir) {
    std::string why;
    std::vector<std::string> files, links;
    if (!tool::list_patch_files(dir, &files, &links, &why)) return fail(why);
    for (const std::string& link : links)
        std::fprintf(stderr, "vexa-patch: [%s] is a link: not listed\n", shown(link).c_str());
    const std::optional<tool::ManifestWritten> written = tool::write_manifest(dir, &why);
    if (!written) return fail(why);
    if (written->signature_removed)
        std::fprintf(stderr, "vexa-patch: removed the signature of the previous manifest: sign again\n");
    std::printf("%s %zu files in %s\n", written->changed ? "listed" : "unchanged:", written->files,
                shown(dir + "/" + trust::kManifestName).c_str());
    return 0;
}

int sign(const std::string& dir, const std::string& secret_file) {
    std::string why;
    std::optional<trust::SecretKey> secret = tool::read_secret_key(secret_file, &why);
    if (!secret) return fail(why);
    const std::optional<trust::PublicKey> signer = tool::sign_manifest(dir, *secret, &why);
    tool::wipe(&*secret);
    if (!signer) return fail(why);
    std::printf("signed %s with key %s\n", shown(dir + "/" + trust::kManifestName).c_str(),
                trust::to_hex(*signer).c_str());
    return 0;
}

// The signer named in MANIFEST.sig, for the verdict; empty without one.
std::string signer_of(const std::string& dir) {
    std::FILE* file = std::fopen((dir + "/" + trust::kSignatureName).c_str(), "rb");
    if (file == nullptr) return "";
    char text[512] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    const std::optional<trust::SignatureFile> signature = trust::parse_signature({text, got}, nullptr);
    return signature ? trust::to_hex(signature->signer) : "";
}

int check(const std::string& dir, const char* key_dir) {
    std::string why;
    std::vector<std::string> files, links;
    if (!tool::list_patch_files(dir, &files, &links, &why)) return fail(why);
    // A KEYDIR of this machine is read as it is, not under an appliance's root.
    if (key_dir != nullptr) unsetenv("VEXA_ROOT");
    std::vector<std::string> skipped;
    const std::vector<trust::PublicKey> trusted =
        trust::load_trusted_keys(key_dir != nullptr ? key_dir : trust::kTrustedKeyDir, &skipped);
    for (const std::string& file : skipped)
        std::fprintf(stderr, "vexa-patch: [%s] holds no key: not trusted\n", shown(file).c_str());
    for (const std::string& link : links)
        std::fprintf(stderr, "vexa-patch: [%s] is a link: not checked\n", shown(link).c_str());

    // The tool does not know the board's partitions: every file of the patch
    // counts as one the run reads, which is stricter than the run where a
    // file it would not read is missing from the manifest.
    std::vector<std::string> needed = files;
    if (std::find(needed.begin(), needed.end(), "VERSION") == needed.end()) needed.push_back("VERSION");
    const trust::Verdict verdict = trust::check_patch(dir, needed, trusted);
    std::printf("trusted keys: %zu\n", trusted.size());
    if (!verdict.accepted) {
        std::printf("refused: %s\n", shown(verdict.reason).c_str());
        return 1;
    }
    if (!verdict.had_manifest) {
        std::printf("accepted: no manifest, and no trusted key asks for one\n");
        return 0;
    }
    const std::string signer = signer_of(dir);
    std::printf("accepted: %zu files match the manifest%s%s\n", files.size(), signer.empty() ? "" : ", signed by ",
                signer.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    if (command == "keygen" && argc == 4) return keygen(argv[2], argv[3]);
    if (command == "manifest" && argc == 3) return manifest(argv[2]);
    if (command == "sign" && argc == 4) return sign(argv[2], argv[3]);
    if (command == "check" && argc == 3) return check(argv[2], nullptr);
    if (command == "check" && argc == 5 && std::strcmp(argv[3], "--keys") == 0) return check(argv[2], argv[4]);
    return usage();
}
