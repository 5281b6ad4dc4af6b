#include <algorithm>

#include "trust_internal.hpp"
#include "vexa/support/shown.hpp"
#include "vexa/trust/patch_trust.hpp"

namespace vexa::trust {

namespace {

using internal::SmallFile;

// A patch lists a handful of files; anything near these sizes is not ours.
constexpr std::size_t kManifestLimit = 1 << 20;
constexpr std::size_t kSignatureLimit = 4096;

std::optional<std::string> unreadable(const SmallFile& file, const char* name) {
    switch (file.status) {
    case SmallFile::Status::unreadable:
        return std::string(name) + " cannot be read as a file";
    case SmallFile::Status::too_large:
        return std::string(name) + " is too large";
    default:
        return std::nullopt;
    }
}

// The signature rule: with trusted keys, a valid signature by one of them;
// without, a signature that is there must still verify against its own key.
// Returns the reason for a refusal, or nullopt with *signer set (or left
// empty for an unsigned manifest).
std::optional<std::string> check_signature(const SmallFile& file, std::string_view manifest_text,
                                           const std::vector<PublicKey>& trusted, std::optional<PublicKey>* signer) {
    if (file.status == SmallFile::Status::missing) {
        if (trusted.empty()) return std::nullopt;
        return std::string("the manifest is not signed, and this appliance takes signed patches only");
    }
    if (const auto problem = unreadable(file, kSignatureName)) return problem;
    std::string why;
    const auto parsed = parse_signature(file.text, &why);
    if (!parsed) return std::string(kSignatureName) + " is damaged: " + why;
    if (!trusted.empty() && std::find(trusted.begin(), trusted.end(), parsed->signer) == trusted.end()) {
        return "the manifest is signed by a key this appliance does not trust (" + to_hex(parsed->signer) + ")";
    }
    if (!verify(parsed->signer, manifest_text, parsed->signature)) {
        return "the signature does not match the manifest";
    }
    *signer = parsed->signer;
    return std::nullopt;
}

// Every file the run needs is listed; every listed file is there, whole and unchanged.
std::optional<std::string> check_files(const std::string& dir, const Manifest& manifest,
                                       const std::vector<std::string>& needed) {
    for (const std::string& name : needed) {
        if (!manifest.find(name)) return vexa::shown(name) + " is not listed in the manifest";
    }
    for (const ManifestEntry& listed : manifest.entries) {
        const auto found = hash_file(dir + "/" + listed.name, listed.name);
        if (!found) return listed.name + " is missing or cannot be read";
        if (found->size != listed.size) {
            return listed.name + " has " + std::to_string(found->size) + " bytes, the manifest lists " +
                   std::to_string(listed.size);
        }
        if (found->sha256 != listed.sha256) return listed.name + " does not match its SHA-256 in the manifest";
    }
    return std::nullopt;
}

// A patch with a manifest: the manifest itself, its signature, then the files.
std::optional<std::string> check_manifest(const std::string& dir, const SmallFile& manifest_file,
                                          const SmallFile& signature_file, const std::vector<std::string>& needed,
                                          const std::vector<PublicKey>& trusted, std::optional<PublicKey>* signer) {
    if (auto problem = unreadable(manifest_file, kManifestName)) return problem;
    std::string why;
    const auto manifest = parse_manifest(manifest_file.text, &why);
    if (!manifest) return std::string(kManifestName) + " is damaged: " + why;
    if (auto problem = check_signature(signature_file, manifest_file.text, trusted, signer)) return problem;
    return check_files(dir, *manifest, needed);
}

}  // namespace

Verdict check_patch(const std::string& real_patch_dir, const std::vector<std::string>& needed,
                    const std::vector<PublicKey>& trusted) {
    const SmallFile manifest_file = internal::read_small_file(real_patch_dir + "/" + kManifestName, kManifestLimit);
    const SmallFile signature_file =
        internal::read_small_file(real_patch_dir + "/" + kSignatureName, kSignatureLimit);
    Verdict verdict;
    if (manifest_file.status == SmallFile::Status::missing) {
        if (!trusted.empty()) {
            verdict.reason = "the patch has no manifest, and this appliance takes signed patches only";
        } else if (signature_file.status != SmallFile::Status::missing) {
            verdict.reason = "the patch has a signature but no manifest";
        }
        verdict.accepted = verdict.reason.empty();
        return verdict;
    }
    verdict.had_manifest = true;
    auto problem = check_manifest(real_patch_dir, manifest_file, signature_file, needed, trusted, &verdict.signer);
    verdict.accepted = !problem;
    if (problem) {
        verdict.reason = std::move(*problem);
        verdict.signer.reset();
    }
    return verdict;
}

}  // namespace vexa::trust
