// vexa-sim and trusted patches: the keys an appliance trusts (create
// --trust), the manifest every patch carries and its signature (patch --key).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "patch_files.hpp"
#include "sim.hpp"
#include "vexa/support/shown.hpp"

namespace fs = std::filesystem;
namespace trust = vexa::trust;

namespace sim {

namespace {

constexpr std::string_view kKeySuffix = ".pub";

// "vendor.pub" and "vendor" both become "vendor.pub": only "*.pub" files count.
std::string key_file_name(const std::string& file) {
    // Only the last path component counts, so key files of one name in different folders collide.
    std::string name = fs::path(file).filename().string();
    // For "keys/vendor.pub" the name is "vendor.pub", and "vendor" gains the suffix. ".pub" alone
    // becomes empty, and ".hidden" starts with a dot; both give an empty name, which
    // read_trusted_keys rejects.
    if (name.ends_with(kKeySuffix)) name.resize(name.size() - kKeySuffix.size());
    return name.empty() || name.front() == '.' ? "" : name + std::string(kKeySuffix);
}

}  // namespace

bool read_trusted_keys(const Options& options, std::vector<TrustedKey>* keys) {
    for (const std::string& file : options.trusted_keys) {
        std::string why;
        // Each file is read as a key before its name is checked, so an unreadable key is reported
        // first.
        const std::optional<trust::PublicKey> key = vexa::patch_tool::read_public_key(file, &why);
        if (!key) {
            std::fprintf(stderr, "vexa-sim create: --trust: %s\n", why.c_str());
            return false;
        }
        const std::string name = key_file_name(file);
        bool taken = false;
        // Names are compared after the suffix is added, so "a" and "a.pub" count as duplicates.
        for (const TrustedKey& other : *keys) taken = taken || other.file_name == name;
        if (name.empty() || taken) {
            std::fprintf(stderr, "vexa-sim create: --trust needs key files of distinct names [%s]\n",
                         vexa::shown(file).c_str());
            return false;
        }
        // Keys are appended in option order; after a failure, keys still holds those read before
        // it.
        keys->push_back({name, *key});
    }
    return true;
}

void install_trusted_keys(const std::string& dir, const std::vector<TrustedKey>& keys) {
    // A root laid out again trusts the keys given this time, no others.
    fs::remove_all(dir + trust::kTrustedKeyDir);
    for (const TrustedKey& key : keys)
        write_file(dir, std::string(trust::kTrustedKeyDir) + "/" + key.file_name, trust::format_key(key.key));
}

bool seal_patch(const std::string& dir, const trust::SecretKey* key) {
    std::string why;
    // The manifest is always written first; it is signed only when a key is given.
    const std::optional<vexa::patch_tool::ManifestWritten> written = vexa::patch_tool::write_manifest(dir, &why);
    if (!written) {
        std::fprintf(stderr, "vexa-sim patch: %s\n", why.c_str());
        return false;
    }
    std::printf("listed %zu files in %s\n", written->files, trust::kManifestName);
    // Without a key, an unsigned manifest counts as success.
    if (key == nullptr) return true;
    const std::optional<trust::PublicKey> signer = vexa::patch_tool::sign_manifest(dir, *key, &why);
    if (!signer) {
        std::fprintf(stderr, "vexa-sim patch: %s\n", why.c_str());
        return false;
    }
    // The signer is the public key returned by the signing, shown in hex.
    std::printf("signed %s with key %s\n", trust::kManifestName, trust::to_hex(*signer).c_str());
    return true;
}

}  // namespace sim
