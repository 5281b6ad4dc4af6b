// Small simulated boards for the flash stage, a patch directory in the root,
// and snapshots of everything that makes up the flash.
#ifndef VEXA_TESTS_FLASH_STAGE_HPP
#define VEXA_TESTS_FLASH_STAGE_HPP

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "flash_fixture.hpp"
#include "vexa/platform/flash_layout.hpp"

namespace vexa::test {

inline constexpr std::uint32_t kBlock = 0x10000;
inline constexpr std::uint32_t kMsysBlock = 0x4000;

// The standard board's eight partitions in 20 blocks of 64 KiB. Spare blocks:
// RedBoot 0, zImage 1, rd.gz 1, AllLib.tgz 4.
inline vexa::platform::FlashLayout small_standard_layout() {
    using P = vexa::platform::FlashPartitionLayout;
    return {kBlock,
            {P{"RedBoot", 0x50000000, 2 * kBlock, 0x18000}, P{"zImage", 0x50020000, 4 * kBlock, 0x30000},
             P{"rd.gz", 0x50060000, 4 * kBlock, 0x28000}, P{"AllLib.tgz", 0x500A0000, 6 * kBlock, 0x20000},
             P{"vendor", 0x50100000, kBlock, 0x10000}, P{"vexacfg", 0x50110000, kBlock, 0x8000},
             P{"RedBoot Config", 0x50120000, kBlock, 0x1000}, P{"FIS Directory", 0x50130000, kBlock, 8 * 256}},
            7, 0};
}

// The single-device board in 32 blocks of 16 KiB (of its 967). Spare blocks:
// RedBoot 1, zImage 2, rd.gz 3, AllLib.tgz 5.
inline vexa::platform::FlashLayout small_msys_layout() {
    using P = vexa::platform::FlashPartitionLayout;
    const std::uint32_t blocks[] = {4, 8, 8, 8, 1, 1, 1, 1};
    const std::uint32_t data[] = {0xA000, 0x18000, 0x14000, 0xC000, 0x4000, 0x2000, 0x1000, 0x800};
    const char* names[] = {"RedBoot", "zImage", "rd.gz", "AllLib.tgz", "vendor", "vexacfg", "RedBoot Config",
                           "FIS Directory"};
    vexa::platform::FlashLayout layout{kMsysBlock, {}, -1, 967};
    std::uint32_t base = 0;
    for (int i = 0; i < 8; ++i) {
        layout.partitions.push_back(P{names[i], base, blocks[i] * kMsysBlock, data[i]});
        base += blocks[i] * kMsysBlock;
    }
    return layout;
}

// New image content, unlike anything laid out.
inline std::string new_image(std::string_view name, std::size_t length) {
    const auto bytes = vexa::platform::simulated_image("new " + std::string(name), static_cast<std::uint32_t>(length));
    return {bytes.begin(), bytes.end()};
}

inline std::string machine_program(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/bin/"}) {
        if (std::filesystem::exists(dir + name)) return dir + name;
    }
    return "/bin/" + name;
}

class StageRoot : public FlashRoot {
public:
    explicit StageRoot(vexa::platform::FlashLayout layout = small_standard_layout()) : FlashRoot(std::move(layout)) {
        std::filesystem::create_directories(patch_dir());
        for (const char* tool : {"rm", "mkdir", "mv", "cp", "touch"}) link_tool(tool);
        stand_in("dd", vexa::platform::simulated_dd_script(machine_program("dd")));
    }

    std::string patch_dir() const { return path("/volume1/upd@te"); }
    void put_image(std::string_view file, std::string_view content) const {
        write("/volume1/upd@te/" + std::string(file), content);
    }
    std::string backup(std::string_view name) const {
        return read("/volume1/upd@te/b@ckup/mtd_" + std::string(name));
    }

    void link_tool(const std::string& name) const {
        const std::string link = path("/bin/" + name);
        std::filesystem::remove(link);
        std::filesystem::create_symlink(machine_program(name), link);
    }

    // Puts a script in place of a linked tool. The link goes first: writing
    // through it would overwrite the machine's own program.
    void stand_in(const std::string& name, std::string_view script) const {
        std::filesystem::remove(path("/bin/" + name));
        write("/bin/" + name, script, 0755);
    }

    // Makes the root's dd fail on the calls numbered in calls (one number a
    // line, counted from the layout); the fault file is left as it is.
    void failing_dd(std::string_view calls) const { write("/sys/vexa/dd.fail", calls); }

    // Everything the flash is made of: partition contents, the kernel's
    // partition list, and the single-device driver's table.
    std::map<std::string, std::string> flash() const {
        std::map<std::string, std::string> files;
        for (std::size_t i = 0; i < layout().partitions.size(); ++i) files[device(static_cast<int>(i))] = partition(static_cast<int>(i));
        files["/proc/mtd"] = read("/proc/mtd");
        if (exists("/sys/vexa/msys_partitions")) files["/sys/vexa/msys_partitions"] = read("/sys/vexa/msys_partitions");
        return files;
    }

    VEXAFISENTRY fis_entry(std::string_view name) const {
        for (const VEXAFISENTRY& entry : fis_entries()) {
            if (std::string_view(entry.name, strnlen(entry.name, sizeof entry.name)) == name) return entry;
        }
        return {};
    }
};

}  // namespace vexa::test

#endif
