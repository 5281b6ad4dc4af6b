// A simulated appliance with its flash laid out (the standard board unless a
// test names another layout): partition files, /proc/mtd and a valid FIS
// directory, from the same function vexa-sim uses.
#ifndef VEXA_TESTS_FLASH_FIXTURE_HPP
#define VEXA_TESTS_FLASH_FIXTURE_HPP

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "temp_root.hpp"
#include "vexa/platform/flash_layout.hpp"
#include "vexa/mtd.h"

namespace vexa::test {

class FlashRoot : public TempRoot {
public:
    explicit FlashRoot(vexa::platform::FlashLayout layout = vexa::platform::standard_flash_layout())
        : layout_(std::move(layout)) {
        if (vexa::platform::create_simulated_flash(layout_) != 0)
            throw std::runtime_error("cannot lay out the simulated flash");
    }

    const vexa::platform::FlashLayout& layout() const { return layout_; }

    static std::string device(int index) { return "/dev/mtd" + std::to_string(index); }
    std::string fis_device() const { return device(layout_.fis_directory); }

    // The raw content of a partition file.
    std::string partition(int index) const { return read(device(index)); }
    void set_partition(int index, std::string_view content) const { write(device(index), content); }

    // What a partition held when it was laid out: its image, then erased flash.
    std::string laid_out(int index) const {
        const auto& p = layout_.partitions.at(static_cast<std::size_t>(index));
        const auto image = vexa::platform::simulated_image(p.name, p.data_length);
        std::string content(image.begin(), image.end());
        content.resize(p.size, '\xFF');
        return content;
    }

    // The FIS directory's records as they lie in flash, up to the first erased one.
    std::vector<VEXAFISENTRY> fis_entries() const {
        const std::string raw = partition(layout_.fis_directory);
        std::vector<VEXAFISENTRY> entries;
        for (std::size_t at = 0; at + sizeof(VEXAFISENTRY) <= raw.size(); at += sizeof(VEXAFISENTRY)) {
            if (static_cast<unsigned char>(raw[at]) == 0xFF) break;
            VEXAFISENTRY entry;
            std::memcpy(&entry, raw.data() + at, sizeof entry);
            entries.push_back(entry);
        }
        return entries;
    }

    void set_faults(std::string_view text) const { write("/sys/vexa/faults", text); }
    bool locked(int index) const { return exists("/sys/vexa/mtd" + std::to_string(index) + ".lock"); }

    // The request log, one entry per line; with a prefix, only the lines that start with it.
    std::vector<std::string> requests(std::string_view prefix = {}) const {
        std::istringstream in(read("/sys/vexa/requests.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(prefix)) lines.push_back(line);
        }
        return lines;
    }
    void clear_requests() const { write("/sys/vexa/requests.log", ""); }

private:
    vexa::platform::FlashLayout layout_;
};

}  // namespace vexa::test

#endif
