// vexa-sim show: the flash and the status files of a simulated appliance.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sim.hpp"
#include "vexa/mtd.h"

namespace fs = std::filesystem;

namespace sim {

namespace {

// FNV-1a: enough to tell a rewritten partition from an untouched one.
std::uint32_t checksum(const std::string& content) {
    // FNV-1a offset basis; each byte is XORed in and then multiplied by the FNV prime, so an empty
    // partition shows 811C9DC5.
    std::uint32_t hash = 2166136261u;
    for (unsigned char byte : content) hash = (hash ^ byte) * 16777619u;
    return hash;
}

void show_fis_directory() {
    std::vector<VEXAFISENTRY> entries;
    const char* device = read_fis_directory(&entries);
    // A null device means neither probed device has a FIS directory; entries has then been
    // cleared.
    if (!device) {
        std::printf("no FIS directory (single-device board)\n");
        return;
    }
    std::printf("FIS directory on %s:\n  %-16s %-10s %-10s %-10s\n", device, "name", "flash base", "size",
                "data len");
    for (const auto& e : entries) {
        std::printf("  %-16s 0x%08X 0x%08X 0x%08X\n", entry_name(e).c_str(), e.flash_base, e.size, e.data_length);
    }
}

void show_partitions(const std::string& root) {
    std::printf("partitions:\n");
    // Only /dev/mtd0 to /dev/mtd7 under the root are looked at; any that do not exist are skipped.
    for (int i = 0; i < 8; ++i) {
        const std::string file = root + "/dev/mtd" + std::to_string(i);
        if (!fs::exists(file)) continue;
        const std::string content = read_file(file);
        std::printf("  /dev/mtd%d  %8zu bytes  checksum %08X\n", i, content.size(), checksum(content));
    }
}

void show_status(const std::string& root) {
    // The brackets keep an empty or whitespace-only progress value visible.
    std::printf("progress: [%s]\n", read_file(root + "/tmp/update.progress").c_str());
    std::printf("message:  %s", read_file(root + "/tmp/update.message").c_str());
    const std::string log = read_file(root + "/var/log/vexaupdate.log");
    // The last ten lines: the tail after the eleventh line feed from the end.
    std::size_t start = 0;
    std::size_t at = log.size();
    for (int feeds = 0; feeds < 11 && at > 0; ++feeds) {
        // at - 1 searches before the feed already found; the at > 0 test keeps that subtraction
        // from wrapping.
        const std::size_t feed = log.rfind('\n', at - 1);
        if (feed == std::string::npos) break;
        if (feeds == 10) start = feed + 1;
        at = feed;
    }
    std::printf("\nupdate log (last lines):\n%s", log.substr(start).c_str());
}

}  // namespace

int show(const Options& options) {
    if (!fs::is_directory(options.dir)) {
        std::fprintf(stderr, "vexa-sim show: %s is no simulated appliance\n", options.dir.c_str());
        return 2;
    }
    const std::string root = fs::canonical(options.dir).string();
    // Set before any flash read, so that the reads below work on this simulated appliance.
    setenv("VEXA_ROOT", root.c_str(), 1);
    show_fis_directory();
    show_partitions(root);
    show_status(root);
    return 0;
}

}  // namespace sim
