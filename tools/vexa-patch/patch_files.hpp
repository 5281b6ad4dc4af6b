// The manifest and signature files of a patch directory as vexa-patch and
// vexa-sim write them. What a file holds is the trust library's business; this
// is which files a patch lists, and how the files reach the disk.
#ifndef VEXA_PATCH_FILES_HPP
#define VEXA_PATCH_FILES_HPP

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexa/trust/patch_trust.hpp"

namespace vexa::patch_tool {

// The files of a patch: every regular file of dir but MANIFEST and
// MANIFEST.sig, sorted bytewise. A link is no file of the patch (vexa-sim links
// the updater it carries): its name goes to *links. Folders are passed over.
bool list_patch_files(const std::string& dir, std::vector<std::string>* files, std::vector<std::string>* links,
                      std::string* why);

struct ManifestWritten {
    std::size_t files = 0;
    bool changed = false;            // MANIFEST did not exist or said something else
    bool signature_removed = false;  // a MANIFEST.sig of the previous manifest was removed
};
// Writes dir/MANIFEST for the files of the patch. A signature of an earlier,
// different manifest can no longer verify: it is removed with it.
std::optional<ManifestWritten> write_manifest(const std::string& dir, std::string* why);

// Signs dir/MANIFEST and writes dir/MANIFEST.sig. The manifest must list
// exactly the files of the patch as they are now: a signature vouches for them.
std::optional<trust::PublicKey> sign_manifest(const std::string& dir, const trust::SecretKey& secret,
                                              std::string* why);

// Key files. A secret key file that others may read is refused.
std::optional<trust::SecretKey> read_secret_key(const std::string& file, std::string* why);
std::optional<trust::PublicKey> read_public_key(const std::string& file, std::string* why);

// Writes a file through a temporary one in the same folder, synced and
// renamed into place, so that no reader sees half of it.
bool replace_file(const std::string& path, std::string_view content, mode_t mode, std::string* why);

// Wipes a secret key from memory once it is no longer needed.
void wipe(trust::SecretKey* secret);

}  // namespace vexa::patch_tool

#endif
