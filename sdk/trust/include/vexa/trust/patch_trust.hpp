// Trusted patches: a manifest of every file a patch holds (name, size,
// SHA-256), optionally signed with Ed25519. The updater checks a patch
// against it before it writes anything; vexa-patch and vexa-sim make them.
// The text formats are described in docs/patch-trust.md.
#ifndef VEXA_TRUST_PATCH_TRUST_HPP
#define VEXA_TRUST_PATCH_TRUST_HPP

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::trust {

// Beside VERSION in the patch directory.
inline constexpr const char* kManifestName = "MANIFEST";
inline constexpr const char* kSignatureName = "MANIFEST.sig";
// The appliance's trusted public keys: every "*.pub" file of this folder.
inline constexpr const char* kTrustedKeyDir = "/etc.defaults/patchkeys";

using Digest = std::array<std::uint8_t, 32>;
using PublicKey = std::array<std::uint8_t, 32>;
using SecretKey = std::array<std::uint8_t, 32>;  // the Ed25519 seed
using Signature = std::array<std::uint8_t, 64>;

struct ManifestEntry {
    std::string name;  // a file name of the patch directory: no "/", not "." or "..", no control bytes,
                       // spaces only inside ("RedBoot Config")
    std::uint64_t size = 0;
    Digest sha256{};
};

struct Manifest {
    std::vector<ManifestEntry> entries;
    const ManifestEntry* find(std::string_view name) const;
};

// Lower-case hex, and back (nullopt for anything but 2 * N hex digits).
std::string to_hex(const std::uint8_t* bytes, std::size_t size);
template <std::size_t N>
std::string to_hex(const std::array<std::uint8_t, N>& bytes) {
    return to_hex(bytes.data(), N);
}
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> from_hex(std::string_view text);

// The manifest's text: the header line, then one line per file, sorted by name.
std::string format_manifest(const Manifest& manifest);
// Parses a manifest's text; on failure nullopt and *why says what is wrong.
std::optional<Manifest> parse_manifest(std::string_view text, std::string* why);

// Size and SHA-256 of a file (a real path, the root already applied), read
// once; nullopt for anything but a readable regular file.
std::optional<ManifestEntry> hash_file(const std::string& real_path, const std::string& name);

struct KeyPair {
    PublicKey public_key{};
    SecretKey secret_key{};
};
// A new key pair from the kernel's random source; nullopt when it gives none.
std::optional<KeyPair> generate_key_pair();
PublicKey public_key_of(const SecretKey& secret_key);
Signature sign(const SecretKey& secret_key, std::string_view message);
bool verify(const PublicKey& public_key, std::string_view message, const Signature& signature);

// A key file: one line of hex (public: 64 digits; secret: 64 digits).
std::string format_key(const std::array<std::uint8_t, 32>& key);
std::optional<std::array<std::uint8_t, 32>> parse_key(std::string_view text);

// The signature file: "ed25519 <public key hex> <signature hex>\n".
std::string format_signature(const PublicKey& signer, const Signature& signature);
struct SignatureFile {
    PublicKey signer{};
    Signature signature{};
};
std::optional<SignatureFile> parse_signature(std::string_view text, std::string* why);

// The appliance's trusted keys (system path of the folder; the root is
// applied inside). A key file that does not parse is skipped and named in
// *skipped; so is the folder itself when it exists but cannot be listed. A
// missing folder means no keys. Whoever decides on a patch treats a skipped
// name as a key the appliance meant to trust: never as "no keys".
std::vector<PublicKey> load_trusted_keys(const char* system_dir = kTrustedKeyDir,
                                         std::vector<std::string>* skipped = nullptr);

// What the run decides about a patch before it writes anything.
struct Verdict {
    bool accepted = false;
    bool had_manifest = false;  // false: the patch has no manifest (accepted only on an appliance without keys)
    std::string reason;         // why it was refused, for the update log
    std::optional<PublicKey> signer;  // the key whose signature of the manifest was verified
};

// Checks the patch directory (a real path) against its manifest and
// signature. `needed` are the file names the run will read or write from the
// patch (VERSION, every image it writes, every archive it moves): each must
// be listed and match. With trusted keys a valid signature by one of them is
// required; without keys and without a manifest the patch is accepted as it
// is (a signature without a manifest is refused); without keys a manifest
// present is checked, and a signature present must verify against the key it names.
Verdict check_patch(const std::string& real_patch_dir, const std::vector<std::string>& needed,
                    const std::vector<PublicKey>& trusted);

}  // namespace vexa::trust

#endif
