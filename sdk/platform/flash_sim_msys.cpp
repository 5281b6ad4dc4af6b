// The simulated single-device flash: "<root>/dev/mtd0" also answers the
// driver's format, set-partitions and get-partitions requests for the eight
// partition files "<root>/dev/mtd0" to "mtd7". The driver's own view (erase
// units of the last format, size of each partition) is the table
// "<root>/sys/vexa/msys_partitions"; without it mtd0 is an ordinary flash
// partition and the requests fail with ENOTTY, as the kernel would answer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "flash_sim.hpp"
#include "vexa/platform/platform.hpp"

namespace vexa::platform::flash_sim {

namespace {

struct MsysTable {
    std::uint32_t units = 0;
    std::uint32_t sizes[kMsysPartitions] = {};
};

std::string table_file() { return path("/sys/vexa/msys_partitions"); }

std::string partition_name(int index) { return "mtd" + std::to_string(index); }

// Reads the table; ENOTTY when there is none (not a single-device board).
int read_table(MsysTable* table) {
    std::ifstream in(table_file());
    if (!in) return fail(ENOTTY);
    bool seen[kMsysPartitions] = {};
    bool units_seen = false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key, value;
        if (!(fields >> key >> value) || key.front() == '#') continue;
        char* end = nullptr;
        const unsigned long number = std::strtoul(value.c_str(), &end, 0);
        if (*end != '\0') return fail(EIO);
        if (key == "units") {
            table->units = static_cast<std::uint32_t>(number);
            units_seen = true;
        }
        for (int i = 0; i < kMsysPartitions; ++i) {
            if (key == partition_name(i)) {
                table->sizes[i] = static_cast<std::uint32_t>(number);
                seen[i] = true;
            }
        }
    }
    for (const bool present : seen) {
        if (!present) return fail(EIO);
    }
    return units_seen ? 0 : fail(EIO);
}

int write_table(const MsysTable& table) {
    std::string text = "# erase units of the last format, then each partition's size in bytes\n";
    text += "units " + std::to_string(table.units) + "\n";
    for (int i = 0; i < kMsysPartitions; ++i) text += partition_name(i) + " " + hex32(table.sizes[i]) + "\n";
    return write_file_atomically(table_file(), text);
}

// The driver answers on the whole-device node only.
int check_device(const Device& device, MsysTable* table) {
    if (device.name != partition_name(0)) return fail(ENOTTY);
    return read_table(table);
}

class PartitionFile {
public:
    explicit PartitionFile(int index, int flags = O_RDWR)
        : fd_(::open(device_file(partition_name(index)).c_str(), flags | O_CLOEXEC)) {}
    ~PartitionFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    PartitionFile(const PartitionFile&) = delete;
    PartitionFile& operator=(const PartitionFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// The bytes of data in a partition: up to its last byte that is not erased.
// dd writes the files past the driver, so the simulation cannot count what
// was written; anything after this point reads as erased flash either way.
std::uint32_t data_length(int index, std::uint32_t size) {
    PartitionFile file(index, O_RDONLY);
    struct stat st {};
    if (file.fd() < 0 || fstat(file.fd(), &st) != 0) return 0;
    constexpr std::size_t kChunk = 65536;
    static const std::vector<unsigned char> erased(kChunk, 0xFF);
    std::vector<unsigned char> chunk(kChunk);
    std::uint64_t end = std::min<std::uint64_t>(size, static_cast<std::uint64_t>(st.st_size));
    while (end > 0) {
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end));
        const std::uint64_t start = end - part;
        if (pread(file.fd(), chunk.data(), part, static_cast<off_t>(start)) != static_cast<ssize_t>(part)) return 0;
        if (std::memcmp(chunk.data(), erased.data(), part) != 0) {
            std::size_t last = part;
            while (chunk[last - 1] == 0xFF) --last;
            return static_cast<std::uint32_t>(start + last);
        }
        end = start;
    }
    return 0;
}

}  // namespace

int format(const Device& device, std::uint32_t blocks) {
    log_request("FORMAT " + device.name + " " + std::to_string(blocks));
    MsysTable table;
    if (check_device(device, &table) != 0) return -1;
    if (fault("format", device.name)) return fail(EIO);
    if (blocks == 0) return fail(EINVAL);
    for (int i = 0; i < kMsysPartitions; ++i) {
        PartitionFile file(i);
        struct stat st {};
        if (file.fd() < 0 || fstat(file.fd(), &st) != 0) return fail(ENODEV);
        if (fill_erased(file.fd(), 0, static_cast<std::uint64_t>(st.st_size)) != 0) return -1;
    }
    table.units = blocks;
    return write_table(table);
}

int set_partitions(const Device& device, const std::uint32_t (&blocks)[kMsysPartitions]) {
    std::string line = "SETPARTITIONS " + device.name;
    for (const std::uint32_t count : blocks) line += " " + std::to_string(count);
    log_request(line);
    MsysTable table;
    if (check_device(device, &table) != 0) return -1;
    if (fault("setparts", device.name)) return fail(EIO);
    std::uint64_t total = 0;
    for (const std::uint32_t count : blocks) total += count;
    if (total > table.units) return fail(EINVAL);
    for (int i = 0; i < kMsysPartitions; ++i) {
        const std::uint64_t size = std::uint64_t{blocks[i]} * kMsysBlockSize;
        if (size > UINT32_MAX) return fail(EINVAL);
        PartitionFile file(i);
        if (file.fd() < 0) return fail(ENODEV);
        if (resize_file(file.fd(), size) != 0) return -1;
        table.sizes[i] = static_cast<std::uint32_t>(size);
        if (proc_erase_size(partition_name(i)) && set_proc_size(partition_name(i), table.sizes[i]) != 0) return -1;
    }
    return write_table(table);
}

int get_partitions(const Device& device, std::uint32_t (&reply)[2 * kMsysPartitions]) {
    log_request("GETPARTITIONS " + device.name);
    MsysTable table;
    if (check_device(device, &table) != 0) return -1;
    if (fault("getparts", device.name)) return fail(EIO);
    for (int i = 0; i < kMsysPartitions; ++i) {
        reply[2 * i] = table.sizes[i];
        reply[2 * i + 1] = data_length(i, table.sizes[i]);
    }
    return 0;
}

}  // namespace vexa::platform::flash_sim
