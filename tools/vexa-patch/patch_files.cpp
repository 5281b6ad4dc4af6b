/*
 * Builds and signs a patch folder's manifest and reads key files for the command line tool.
 * list_patch_files gives the sorted regular files of the folder, leaving out the manifest and
 * signature themselves; write_manifest hashes them into a manifest, and manifest_matches checks a
 * manifest against the folder as it is now. sign_manifest signs the exact manifest bytes on disk,
 * and only once they still match the folder. Every file written goes through replace_file, which
 * fills a temporary file beside the target and renames it into place, so a reader sees the old or
 * the new content.
 */
#include "patch_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "vexa/support/shown.hpp"

namespace fs = std::filesystem;

namespace vexa::patch_tool {

namespace {

// A key file is one short line; anything much longer is no key file.
constexpr std::size_t kKeyFileLimit = 4096;

std::string bracketed(std::string_view text) { return "[" + vexa::shown(text) + "]"; }

// Reads errno, so it must be called right after the failing call, before anything else can change
// errno.
std::string system_error(const std::string& what, const std::string& path) {
    return what + " " + bracketed(path) + ": " + std::strerror(errno);
}

// Gives nullopt when the file cannot be opened or the read goes bad; an empty file gives an empty
// string.
std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

// The text of a key file: a regular file of at most a few lines. A secret
// key that others may read is refused, as a careless copy would leak it.
std::optional<std::string> read_key_text(const std::string& file, bool secret, std::string* why) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = system_error("cannot open", file);
        return std::nullopt;
    }
    struct stat st {};
    // One byte more than the limit lets a single read tell a file of exactly 4096 bytes, accepted,
    // from a longer one: a read of 4097 bytes means too long.
    std::string text(kKeyFileLimit + 1, '\0');
    ssize_t got = -1;
    // Each failing step sets why and leaves got at -1, so the one close and the check after it
    // serve every branch.
    if (fstat(fd, &st) != 0) {
        *why = system_error("cannot read", file);
    } else if (!S_ISREG(st.st_mode)) {
        *why = bracketed(file) + " is no regular file";
    } else if (secret && (st.st_mode & 077) != 0) {
        // Any group or other bit refuses a secret key: 0640 is refused, 0600 passes; the mode is
        // shown as four octal digits, such as 0644.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        *why = "the secret key " + bracketed(file) + " may be read by others (mode " + mode + "): chmod 600 it";
    } else if ((got = read(fd, text.data(), text.size())) < 0) {
        *why = system_error("cannot read", file);
    }
    close(fd);
    if (got < 0) return std::nullopt;
    if (static_cast<std::size_t>(got) > kKeyFileLimit) {
        *why = bracketed(file) + " is too long for a key file";
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(got));
    return text;
}

// The text is handed back even when it does not parse, and why is set only on failure;
// sign_manifest signs this exact text.
std::optional<trust::Manifest> read_manifest(const std::string& dir, std::string* text, std::string* why) {
    const std::optional<std::string> read = read_text(dir + "/" + trust::kManifestName);
    if (!read) {
        *why = "no readable " + std::string(trust::kManifestName) + " in " + bracketed(dir) +
               ": run vexa-patch manifest first";
        return std::nullopt;
    }
    std::string problem;
    std::optional<trust::Manifest> manifest = trust::parse_manifest(*read, &problem);
    if (!manifest) *why = std::string(trust::kManifestName) + " does not parse: " + problem;
    *text = *read;
    return manifest;
}

// Names are not compared here: the caller has matched them already.
bool same_file(const trust::ManifestEntry& listed, const trust::ManifestEntry& found) {
    return listed.size == found.size && listed.sha256 == found.sha256;
}

// The manifest lists every file of the patch, no other, and each as it is now.
bool manifest_matches(const std::string& dir, const trust::Manifest& manifest, std::string* why) {
    // Two passes: every file of the folder must be listed, then every entry must be a file of the
    // folder whose size and hash, read again now, match the entry.
    std::vector<std::string> files, links;
    if (!list_patch_files(dir, &files, &links, why)) return false;
    std::set<std::string> listed;
    for (const trust::ManifestEntry& entry : manifest.entries) listed.insert(entry.name);
    for (const std::string& file : files) {
        if (listed.count(file) == 0) {
            *why = bracketed(file) + " is not in the manifest: run vexa-patch manifest again";
            return false;
        }
    }
    for (const trust::ManifestEntry& entry : manifest.entries) {
        if (std::find(files.begin(), files.end(), entry.name) == files.end()) {
            *why = bracketed(entry.name) + " of the manifest is no file of the patch";
            return false;
        }
        const std::optional<trust::ManifestEntry> found = trust::hash_file(dir + "/" + entry.name, entry.name);
        if (!found) {
            *why = system_error("cannot read", dir + "/" + entry.name);
            return false;
        }
        if (!same_file(entry, *found)) {
            *why = bracketed(entry.name) + " does not match the manifest: run vexa-patch manifest again";
            return false;
        }
    }
    return true;
}

}  // namespace

// Not recursive: folders and other kinds of entry are left out, links are kept apart, and results
// are appended to the given vectors, then sorted so the same folder always gives the same
// manifest.
bool list_patch_files(const std::string& dir, std::vector<std::string>* files, std::vector<std::string>* links,
                      std::string* why) {
    std::error_code error;
    fs::directory_iterator entries(dir, error);
    // increment with an error_code stores a failure in error instead of throwing, and the loop
    // then stops.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (name == trust::kManifestName || name == trust::kSignatureName) continue;
        const fs::file_status status = entries->symlink_status(error);
        if (error) break;
        if (fs::is_symlink(status)) links->push_back(name);
        else if (fs::is_regular_file(status)) files->push_back(name);
    }
    if (error) {
        *why = "cannot list " + bracketed(dir) + ": " + error.message();
        return false;
    }
    std::sort(files->begin(), files->end());
    std::sort(links->begin(), links->end());
    return true;
}

std::optional<ManifestWritten> write_manifest(const std::string& dir, std::string* why) {
    std::vector<std::string> files, links;
    if (!list_patch_files(dir, &files, &links, why)) return std::nullopt;
    trust::Manifest manifest;
    for (const std::string& name : files) {
        std::optional<trust::ManifestEntry> entry = trust::hash_file(dir + "/" + name, name);
        if (!entry) {
            *why = system_error("cannot read", dir + "/" + name);
            return std::nullopt;
        }
        manifest.entries.push_back(std::move(*entry));
    }
    const std::string text = trust::format_manifest(manifest);
    // A name the format cannot carry (a space, a control byte) would make a
    // manifest that every reader refuses: better no manifest at all.
    std::string problem;
    if (!trust::parse_manifest(text, &problem)) {
        *why = "the files of " + bracketed(dir) + " cannot be listed in a manifest: " + problem;
        return std::nullopt;
    }
    ManifestWritten written;
    written.files = files.size();
    const std::string manifest_path = dir + "/" + trust::kManifestName;
    // An unchanged manifest is left alone, with its signature, and returns before changed is set.
    if (read_text(manifest_path) == text) return written;
    written.changed = true;
    if (!replace_file(manifest_path, text, 0644, why)) return std::nullopt;
    const std::string signature_path = dir + "/" + trust::kSignatureName;
    // A new manifest text makes the old signature stale, so it is removed; ENOENT only means there
    // was none.
    if (unlink(signature_path.c_str()) == 0) {
        written.signature_removed = true;
    } else if (errno != ENOENT) {
        *why = system_error("cannot remove the old signature", signature_path);
        return std::nullopt;
    }
    return written;
}

std::optional<trust::PublicKey> sign_manifest(const std::string& dir, const trust::SecretKey& secret,
                                              std::string* why) {
    std::string text;
    const std::optional<trust::Manifest> manifest = read_manifest(dir, &text, why);
    // The signature covers text as read from disk, not a reformatted manifest, so a reader
    // checking those bytes sees exactly what was signed.
    if (!manifest || !manifest_matches(dir, *manifest, why)) return std::nullopt;
    const trust::PublicKey signer = trust::public_key_of(secret);
    const trust::Signature signature = trust::sign(secret, text);
    if (!replace_file(dir + "/" + trust::kSignatureName, trust::format_signature(signer, signature), 0644, why))
        return std::nullopt;
    return signer;
}

std::optional<trust::SecretKey> read_secret_key(const std::string& file, std::string* why) {
    std::optional<std::string> text = read_key_text(file, true, why);
    if (!text) return std::nullopt;
    std::optional<trust::SecretKey> key = trust::parse_key(*text);
    // The key text is zeroed as soon as it is parsed, whether or not parsing succeeded.
    std::fill(text->begin(), text->end(), '\0');
    if (!key) *why = bracketed(file) + " holds no key (one line of 64 hex digits)";
    return key;
}

std::optional<trust::PublicKey> read_public_key(const std::string& file, std::string* why) {
    const std::optional<std::string> text = read_key_text(file, false, why);
    if (!text) return std::nullopt;
    std::optional<trust::PublicKey> key = trust::parse_key(*text);
    if (!key) *why = bracketed(file) + " holds no key (one line of 64 hex digits)";
    return key;
}

bool replace_file(const std::string& path, std::string_view content, mode_t mode, std::string* why) {
    const fs::path target(path);
    // The temporary file sits in the target's folder under a dotted name, so the rename stays on
    // one filesystem; mkostemp replaces the six X with a unique suffix.
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *why = system_error("cannot write beside", path);
        return false;
    }
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t wrote = write(fd, content.data() + done, content.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        // A write of 0 bytes or an error other than EINTR ends the loop, and the size check below
        // then fails.
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
    bool ok = done == content.size() && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    // close runs first, so the descriptor is closed even when an earlier step failed; the rename
    // happens only if every step before it succeeded.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        *why = system_error("cannot write", path);
        unlink(temp.c_str());
    }
    return ok;
}

// explicit_bzero is used so the clearing is not dropped as a store to memory never read again.
void wipe(trust::SecretKey* secret) { explicit_bzero(secret->data(), secret->size()); }

}  // namespace vexa::patch_tool
