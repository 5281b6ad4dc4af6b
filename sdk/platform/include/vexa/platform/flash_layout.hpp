// Lays out the flash of a simulated appliance under the root: the partition
// files "<root>/dev/mtdN", "<root>/proc/mtd", the FIS directory of a RedBoot
// board or the driver table of a single-device board, and the board-flags
// word; and the dd that writes those partitions. Used by vexa-sim and by the
// tests of everything that touches flash.
#ifndef VEXA_FLASH_LAYOUT_HPP
#define VEXA_FLASH_LAYOUT_HPP

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::platform {

struct FlashPartitionLayout {
    std::string name;  // FIS entry and /proc/mtd name
    std::uint32_t flash_base;
    std::uint32_t size;
    std::uint32_t data_length;  // bytes of image content; the rest is erased
};

struct FlashLayout {
    std::uint32_t erase_size;
    std::vector<FlashPartitionLayout> partitions;  // /dev/mtd0, /dev/mtd1 ... in this order
    int fis_directory;  // index of the partition holding the FIS directory; -1 on a single-device board
    std::uint32_t msys_units;  // single-device board: erase units of the format; 0 otherwise
};

// The three boards: 8 partitions with the FIS directory on mtd7; 6 partitions
// with it on mtd5; the single-device board with its 8 driver partitions.
FlashLayout standard_flash_layout();
FlashLayout bantam_flash_layout();
FlashLayout msys_flash_layout();

// The content a laid-out partition starts with: data_length bytes that depend
// only on the partition's name (none of them 0xFF), so that a checksum tells
// an untouched partition from a rewritten one.
std::vector<unsigned char> simulated_image(std::string_view name, std::uint32_t length);

// The text of the root's "/bin/dd": a POSIX shell script that runs
// machine_dd (the machine's own dd, an absolute path), except that a partition
// of the root is written as the device would take it: never cut or grown,
// and input past its end fails with ENOSPC. It also carries out the dd faults
// of the root's fault file (docs/simulation.md, "Flash").
std::string simulated_dd_script(std::string_view machine_dd);

// Writes the layout under the root (VEXA_ROOT must name one). Returns 0, or -1 with errno.
[[nodiscard]] int create_simulated_flash(const FlashLayout& layout);

}  // namespace vexa::platform

#endif
