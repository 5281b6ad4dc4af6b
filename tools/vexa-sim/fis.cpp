/*
 * Finds the board's FIS directory by probing two flash devices in turn and returning the first
 * whose entries include one named "FIS Directory"; entry names are read as bounded fields.
 */
#include <cstring>

#include "sim.hpp"

namespace sim {

std::string entry_name(const VEXAFISENTRY& entry) { return {entry.name, strnlen(entry.name, VEXA_FIS_NAME_LEN)}; }

const char* read_fis_directory(std::vector<VEXAFISENTRY>* entries) {
    for (const char* device : {"/dev/mtd7", "/dev/mtd5"}) {
        int bytes = 0;
        // The first call, with no buffer, gives the entry count and the byte size the second call
        // fills.
        const int count = VEXAMTDGetPartitionInfo(device, nullptr, 0, &bytes);
        if (count <= 0) continue;
        entries->assign(static_cast<std::size_t>(count), VEXAFISENTRY{});
        if (VEXAMTDGetPartitionInfo(device, entries->data(), bytes, &bytes) != count) continue;
        for (const auto& entry : *entries)
            if (entry_name(entry) == "FIS Directory") return device;
    }
    entries->clear();
    return nullptr;
}

}  // namespace sim
