// vexa-sim patch: an unpacked upgrade patch in "<root>/volume1/upd@te", with a manifest when asked.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "patch_files.hpp"
#include "sim.hpp"
#include "vexa/platform/flash_layout.hpp"
#include "vexa/kvfile.h"
#include "vexa/mtd.h"
#include "vexa/platform/platform.hpp"

namespace fs = std::filesystem;

namespace sim {

namespace {

constexpr const char* kPatchDir = "/volume1/upd@te";

// New image content: differs from what the partition holds, never 0xFF.
std::string new_image(const std::string& name, int build, std::size_t length) {
    std::string content(length, '\0');
    unsigned state = static_cast<unsigned>(build) * 2654435761u;
    for (char c : name) state = state * 31 + static_cast<unsigned char>(c);
    for (auto& byte : content) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>((state >> 16) % 0xFF);
    }
    return content;
}

bool split(const std::string& spec, std::string* name, std::string* value) {
    const auto eq = spec.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    *name = spec.substr(0, eq);
    *value = spec.substr(eq + 1);
    return true;
}

// The FIS entry of the partition whose image file is `image`, if the board has one.
bool partition_of_image(const std::string& image, VEXAFISENTRY* out) {
    std::vector<VEXAFISENTRY> entries;
    if (!read_fis_directory(&entries)) entries.clear();
    for (const auto& entry : entries) {
        if (image_file_for(entry_name(entry)) == image) {
            *out = entry;
            return true;
        }
    }
    // A single-device board has no FIS directory: its partitions are the driver's.
    for (const auto& partition : vexa::platform::msys_flash_layout().partitions) {
        if (image_file_for(partition.name) == image) {
            *out = VEXAFISENTRY{};
            out->size = partition.size;
            out->data_length = partition.data_length;
            return true;
        }
    }
    return false;
}

std::string board_unique() {
    char unique[64] = {};
    VLIBFileGetKeyValue("/etc.defaults/vexainfo.conf", "unique", unique, sizeof unique, 0);
    return unique;
}

// The updater the patch carries: the one installed beside vexa-sim
// (PREFIX/sbin/updater for PREFIX/bin/vexa-sim), else the one of its build.
std::string updater_program() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const fs::path installed = self.parent_path().parent_path() / "sbin" / "updater";
        if (fs::exists(installed)) return installed.string();
    }
    return VEXA_UPDATER_BUILT;
}

}  // namespace

int patch(const Options& options) {
    if (options.build <= 0 || !fs::is_directory(options.dir)) {
        std::fprintf(stderr, "vexa-sim patch: give a created DIR and --build N\n");
        return 2;
    }
    std::optional<vexa::trust::SecretKey> key;
    if (!options.signing_key.empty()) {
        std::string why;
        key = vexa::patch_tool::read_secret_key(options.signing_key, &why);
        if (!key) {
            std::fprintf(stderr, "vexa-sim patch: --key: %s\n", why.c_str());
            return 2;
        }
    }
    const std::string root = fs::canonical(options.dir).string();
    setenv("VEXA_ROOT", root.c_str(), 1);
    const std::string dir = root + kPatchDir;
    fs::remove_all(dir);
    fs::create_directories(dir);

    write_file(root, std::string(kPatchDir) + "/VERSION",
               "majorversion=\"3\"\nminorversion=\"1\"\nbuildphase=\"s\"\nbuildnumber=\"" +
                   std::to_string(options.build) + "\"\nunique=\"" + board_unique() +
                   "\"\nextractsize=\"20480\"\n");

    std::vector<std::string> images = options.images;
    if (images.empty() && options.grows.empty()) images.push_back("zImage=");
    for (const auto& spec : images) {
        std::string name, file;
        if (!split(spec, &name, &file)) return 2;
        if (!file.empty()) {
            fs::copy_file(file, dir + "/" + name, fs::copy_options::overwrite_existing);
            continue;
        }
        VEXAFISENTRY entry{};
        if (!partition_of_image(name, &entry)) {
            std::fprintf(stderr, "vexa-sim patch: no partition takes the image %s\n", name.c_str());
            return 2;
        }
        write_file(root, std::string(kPatchDir) + "/" + name, new_image(name, options.build, entry.data_length));
    }
    for (const auto& spec : options.grows) {
        std::string name, bytes;
        VEXAFISENTRY entry{};
        if (!split(spec, &name, &bytes) || !partition_of_image(name, &entry)) {
            std::fprintf(stderr, "vexa-sim patch: cannot grow %s\n", spec.c_str());
            return 2;
        }
        const std::size_t length = entry.size + std::strtoul(bytes.c_str(), nullptr, 10);
        write_file(root, std::string(kPatchDir) + "/" + name, new_image(name, options.build, length));
    }
    // A link, so that the program still finds its library wherever it lives.
    fs::create_symlink(updater_program(), dir + "/updater");
    std::printf("unpacked a patch for build %d into %s\n", options.build, dir.c_str());
    // Without --manifest or --key the patch is one of the older kind, which
    // an appliance without trusted keys takes as it is.
    if (!options.manifest && !key) return 0;
    const bool sealed = seal_patch(dir, key ? &*key : nullptr);
    if (key) vexa::patch_tool::wipe(&*key);
    return sealed ? 0 : 1;
}

}  // namespace sim
