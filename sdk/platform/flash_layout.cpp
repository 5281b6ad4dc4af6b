/*
 * Describes the flash partitions of three boards and lays one of them out as a simulated flash
 * under the simulated root. A FlashLayout carries the erase size, the partitions in mtd order, the
 * index of the partition holding the FIS directory (or -1 when there is none) and, for the msys
 * board, its unit count. create_simulated_flash writes one device file per partition, filled with
 * the deterministic image from simulated_image and padded with erased 0xFF bytes. It then writes
 * the "/proc/mtd" text that flash_sim reads erase sizes from, the msys partition table when there
 * is no directory, and the board flags.
 */
#include "vexa/platform/flash_layout.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "flash_sim.hpp"
#include "vexa/mtd.h"
#include "vexa/platform/platform.hpp"

namespace vexa::platform {

namespace {

FlashPartitionLayout part(const char* name, std::uint32_t base, std::uint32_t size, std::uint32_t data_length) {
    return {name, base, size, data_length};
}

// Writes the whole content, retrying interrupted and short writes; on a write error the write's
// errno survives the close. The result of close is returned, so a failing close also counts as a
// failure.
int write_whole(const std::string& file, const std::vector<unsigned char>& content) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd);
}

std::vector<unsigned char> fis_directory(const FlashLayout& layout, std::uint32_t size) {
    // Unused slots stay 0xFF, like erased flash. set_fis_entry stops its scan at the first entry
    // whose first byte is 0xFF, so this padding marks the directory's end.
    std::vector<unsigned char> content(size, 0xFF);
    std::size_t at = 0;
    for (const auto& p : layout.partitions) {
        // Partitions that no longer fit in the directory partition are left out.
        if (at + VEXA_FIS_ENTRY_SIZE > content.size()) break;
        VEXAFISENTRY entry{};
        // At most VEXA_FIS_NAME_LEN - 1 characters are copied; the value-initialized entry keeps
        // the terminating zero.
        std::strncpy(entry.name, p.name.c_str(), VEXA_FIS_NAME_LEN - 1);
        entry.flash_base = p.flash_base;
        // mem_base is given the flash address as well.
        entry.mem_base = p.flash_base;
        entry.size = p.size;
        entry.data_length = p.data_length;
        std::memcpy(content.data() + at, &entry, sizeof entry);
        at += VEXA_FIS_ENTRY_SIZE;
    }
    return content;
}

std::string proc_mtd(const FlashLayout& layout) {
    // The row of partition i is labelled "mtdi:", for example "mtd1: 00100000 00010000 "zImage""
    // in the standard layout. proc_erase_size and set_proc_size parse these columns.
    std::string text = "dev:    size   erasesize  name\n";
    for (std::size_t i = 0; i < layout.partitions.size(); ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "mtd%zu: %08x %08x \"%s\"\n", i, layout.partitions[i].size, layout.erase_size,
                      layout.partitions[i].name.c_str());
        text += line;
    }
    return text;
}

std::string msys_table(const FlashLayout& layout) {
    std::string text = "# erase units of the last format, then each partition's size in bytes\n";
    // Sizes go through hex32, so each row reads like "mtd0 0x00040000".
    text += "units " + std::to_string(layout.msys_units) + "\n";
    for (std::size_t i = 0; i < layout.partitions.size(); ++i)
        text += "mtd" + std::to_string(i) + " " + flash_sim::hex32(layout.partitions[i].size) + "\n";
    return text;
}

}  // namespace

// The eight sizes add up to 0x400000 and cover the flash end to end. The directory is the last
// partition, index 7, and the layout has no msys units.
FlashLayout standard_flash_layout() {
    // 4 MiB of NOR flash in 64 KiB blocks; the partitions that may grow or
    // shrink come first, the fixed ones fill the top of the flash. The images
    // leave spare blocks, so that a grown kernel can take some from its neighbours.
    return {0x10000,
            {part("RedBoot", 0x50000000, 0x40000, 0x3A448),
             part("zImage", 0x50040000, 0x100000, 0xC5EDA),
             part("rd.gz", 0x50140000, 0x180000, 0x11A3C0),
             part("AllLib.tgz", 0x502C0000, 0x100000, 0xB2F10),
             part("vendor", 0x503C0000, 0x10000, 0x10000),
             part("vexacfg", 0x503D0000, 0x10000, 0x8000),
             part("RedBoot Config", 0x503E0000, 0x10000, 0x1000),
             part("FIS Directory", 0x503F0000, 0x10000, 8 * VEXA_FIS_ENTRY_SIZE)},
            7, 0};
}

// mtd numbers follow the list order, not the flash addresses: zImage is mtd1 even though it lies
// lowest. The directory is index 5.
FlashLayout bantam_flash_layout() {
    // The factory layout of the 2 MiB bantam flash.
    return {0x10000,
            {part("RedBoot", 0xFFF00000, 0x40000, 0x3A448),
             part("zImage", 0xFFE00000, 0xD0000, 0xC5EDA),
             part("rd.gz", 0xFFF40000, 0xB0000, 0xAEE2C),
             part("vendor", 0xFFED0000, 0x10000, 0x10000),
             part("RedBoot Config", 0xFFEE0000, 0x10000, 0x10000),
             part("FIS Directory", 0xFFFF0000, 0x10000, 6 * VEXA_FIS_ENTRY_SIZE)},
            5, 0};
}

FlashLayout msys_flash_layout() {
    // One device of 967 units of 16 KiB, divided by the driver; partitions
    // lie end to end from 0.
    FlashLayout layout{kMsysBlockSize, {}, -1, 967};
    const struct {
        const char* name;
        std::uint32_t blocks;
        std::uint32_t data_length;
    } parts[] = {{"RedBoot", 16, 0x3A448},  {"zImage", 96, 0x14B2C4},    {"rd.gz", 160, 0x23F1A0},
                 {"AllLib.tgz", 192, 0x2C8E10}, {"vendor", 4, 0x10000}, {"vexacfg", 16, 0x8000},
                 {"RedBoot Config", 4, 0x1000}, {"FIS Directory", 4, 0x800}};
    // Each base is the running total of the block sizes before it, so zImage starts 16 blocks in,
    // and the eight partitions together take 492 of the 967 units.
    std::uint32_t base = 0;
    for (const auto& p : parts) {
        layout.partitions.push_back(part(p.name, base, p.blocks * kMsysBlockSize, p.data_length));
        base += p.blocks * kMsysBlockSize;
    }
    return layout;
}

std::vector<unsigned char> simulated_image(std::string_view name, std::uint32_t length) {
    // A 64 KiB pattern from a xorshift generator seeded with the FNV-1a hash
    // of the name; each further 64 KiB is the pattern rotated by a different
    // amount, so that no two blocks of an image are alike.
    constexpr std::size_t kPattern = 65536;
    // FNV-1a over the name's bytes. A zero state is raised to 1 because xorshift never leaves
    // zero.
    std::uint32_t state = 2166136261u;
    for (const unsigned char c : name) state = (state ^ c) * 16777619u;
    if (state == 0) state = 1;
    std::vector<unsigned char> pattern(kPattern);
    for (auto& byte : pattern) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Taken modulo 255, so no pattern byte is 0xFF, the value of the erased padding.
        byte = static_cast<unsigned char>(state % 255);
    }
    std::vector<unsigned char> bytes(length);
    for (std::size_t at = 0, block = 0; at < length; at += kPattern, ++block) {
        // Block 0 copies the pattern from its start. Block 1 starts 4099 bytes in, copying from
        // there to the end and then the first 4099 bytes. A shorter last block copies only its own
        // length: for a length of 70000, block 1 holds 4464 bytes, all taken from offset 4099 on.
        const std::size_t shift = (block * 4099) % kPattern;
        const std::size_t part = std::min<std::size_t>(kPattern, length - at);
        const std::size_t head = std::min(part, kPattern - shift);
        std::memcpy(bytes.data() + at, pattern.data() + shift, head);
        std::memcpy(bytes.data() + at + head, pattern.data(), part - head);
    }
    return bytes;
}

int create_simulated_flash(const FlashLayout& layout) {
    // Never lay a flash out over the machine's own /dev and /proc.
    if (!simulated()) return flash_sim::fail(EINVAL);
    std::error_code error;
    // All three directories must exist before any file is written into them.
    for (const char* dir : {"/dev", "/proc", "/sys/vexa"}) {
        std::filesystem::create_directories(path(dir), error);
        if (error) return flash_sim::fail(error.value());
    }
    for (std::size_t i = 0; i < layout.partitions.size(); ++i) {
        const auto& p = layout.partitions[i];
        std::vector<unsigned char> content;
        if (static_cast<int>(i) == layout.fis_directory) {
            content = fis_directory(layout, p.size);
        } else {
            // The image covers data_length bytes, capped at the partition size; the rest of the
            // partition reads as erased.
            content = simulated_image(p.name, p.data_length < p.size ? p.data_length : p.size);
            content.resize(p.size, 0xFF);
        }
        const std::string name = "mtd" + std::to_string(i);
        // A failure here stops the layout part way, leaving the device files written so far, with
        // errno from open or write.
        if (write_whole(flash_sim::device_file(name), content) != 0) return -1;
        // A fresh layout starts unlocked and with no recorded offset. Unlink errors, such as a
        // missing file, are ignored.
        unlink(flash_sim::state_file(name, ".lock").c_str());
        unlink(flash_sim::state_file(name, ".offset").c_str());
    }
    unlink(path("/sys/vexa/dd.calls").c_str());  // the dd faults count from the layout on
    if (flash_sim::write_file_atomically(path("/proc/mtd"), proc_mtd(layout)) != 0) return -1;
    const std::string table = path("/sys/vexa/msys_partitions");
    // Only a layout without a FIS directory gets the msys table; otherwise any table left from an
    // earlier layout is removed.
    if (layout.fis_directory < 0) {
        if (flash_sim::write_file_atomically(table, msys_table(layout)) != 0) return -1;
    } else {
        unlink(table.c_str());
    }
    // The board flag is 1 for a layout without a FIS directory and 0 otherwise.
    return flash_sim::write_file_atomically(path("/sys/vexa/board_flags"), layout.fis_directory < 0 ? "1\n" : "0\n");
}

}  // namespace vexa::platform
