#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "trust_internal.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/trust/patch_trust.hpp"

namespace vexa::trust {

namespace {

constexpr std::size_t kKeyFileLimit = 4096;

struct DirCloser {
    void operator()(DIR* dir) const noexcept { closedir(dir); }
};

// The "*.pub" names of the folder in byte order, or nullopt when the folder
// exists but cannot be listed.
std::optional<std::vector<std::string>> key_file_names(const std::string& real_dir) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, DirCloser> dir{opendir(real_dir.c_str())};
    if (!dir) {
        if (errno == ENOENT) return names;
        return std::nullopt;
    }
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name.size() > 4 && name.ends_with(".pub")) names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A folder that exists but cannot be listed is named in *skipped like a bad
// key file: the caller must not take it for an appliance without keys.
std::vector<PublicKey> load_trusted_keys(const char* system_dir, std::vector<std::string>* skipped) {
    std::vector<PublicKey> keys;
    const std::string dir = system_dir ? system_dir : kTrustedKeyDir;
    const std::string real_dir = vexa::platform::path(dir);
    const auto names = key_file_names(real_dir);
    if (!names) {
        if (skipped) skipped->push_back(dir);
        return keys;
    }
    for (const std::string& name : *names) {
        const internal::SmallFile file = internal::read_small_file(real_dir + "/" + name, kKeyFileLimit);
        const auto key = file.status == internal::SmallFile::Status::read ? parse_key(file.text) : std::nullopt;
        if (!key) {
            if (skipped) skipped->push_back(name);
            continue;
        }
        if (std::find(keys.begin(), keys.end(), *key) == keys.end()) keys.push_back(*key);
    }
    return keys;
}

}  // namespace vexa::trust
