// One MTD device opened by the system's own code. On the appliance it is the
// kernel's character device and every request is the real ioctl; when the
// device is a regular file (a simulated appliance, docs/simulation.md) the
// simulation answers with the same flash semantics and the faults of
// "<root>/sys/vexa/faults". Reads and writes of device content go through here
// too, so that erase-before-write and injected faults apply to them.
#ifndef VEXA_MTD_DEVICE_HPP
#define VEXA_MTD_DEVICE_HPP

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "vexa/mtd.h"

namespace vexa::platform {

// Partitions of a single-device board, in the standard board's order.
inline constexpr int kMsysPartitions = 8;
// The erase unit of a single-device board; the format request counts in these.
inline constexpr std::uint32_t kMsysBlockSize = 16384;

// Request numbers (type 'M'). The last five are the maker's driver.
inline constexpr unsigned long kMemGetInfo = 0x80204D01;
inline constexpr unsigned long kMemErase = 0x40084D02;
inline constexpr unsigned long kMemLock = 0x40084D05;
inline constexpr unsigned long kMemUnlock = 0x40084D06;
inline constexpr unsigned long kMtdSetGeometry = 0x40084D16;
inline constexpr unsigned long kMtdSetFisEntry = 0x401C4D17;
inline constexpr unsigned long kMtdFormat = 0x40044D18;
inline constexpr unsigned long kMtdSetPartitions = 0x40044D19;
inline constexpr unsigned long kMtdGetPartitions = 0x80044D1A;

static_assert(sizeof(VEXAMTDINFO) == 32);
static_assert(sizeof(VEXAFISENTRY) == VEXA_FIS_ENTRY_SIZE);
static_assert(sizeof(VEXAMTDPARTINFO) == 28);

// The name of a FIS entry as read from flash, never past its 16 bytes.
// FIS directory records are little-endian whatever the processor.
inline void put_le32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline std::string_view fis_entry_name(const char (&name)[VEXA_FIS_NAME_LEN]) {
    return {name, strnlen(name, VEXA_FIS_NAME_LEN)};
}

// Every call returns 0 (read and write: the byte count) or -1 with errno.
class MtdDevice {
public:
    MtdDevice() = default;
    ~MtdDevice();
    MtdDevice(MtdDevice&& other) noexcept;
    MtdDevice& operator=(MtdDevice&& other) noexcept;
    MtdDevice(const MtdDevice&) = delete;
    MtdDevice& operator=(const MtdDevice&) = delete;

    // Opens a device named by its system path ("/dev/mtd3", mapped under the
    // root) with O_RDONLY, O_WRONLY or O_RDWR.
    [[nodiscard]] int open(std::string_view device, int flags);
    int close();
    bool is_open() const { return fd_ >= 0; }
    bool simulated() const { return simulated_; }

    [[nodiscard]] int get_info(VEXAMTDINFO* info);
    [[nodiscard]] int erase(std::uint32_t start, std::uint32_t length);
    [[nodiscard]] int lock(std::uint32_t start, std::uint32_t length);
    [[nodiscard]] int unlock(std::uint32_t start, std::uint32_t length);

    // The maker's driver requests. A character device is only asked on the
    // appliance (an ARM build); elsewhere they fail with ENOTTY unsent.
    [[nodiscard]] int set_geometry(std::uint32_t offset, std::uint32_t size);
    [[nodiscard]] int set_fis_entry(const VEXAMTDPARTINFO& record);
    // Single-device boards, on "/dev/mtd0" only.
    [[nodiscard]] int format(std::uint32_t blocks);
    [[nodiscard]] int set_partitions(const std::uint32_t (&blocks)[kMsysPartitions]);
    // Receives size and data length in bytes of each partition, in pairs.
    [[nodiscard]] int get_partitions(std::uint32_t (&reply)[2 * kMsysPartitions]);

    // Sequential content access from the start of the device.
    [[nodiscard]] ssize_t read(void* buffer, std::size_t length);
    [[nodiscard]] ssize_t write(const void* buffer, std::size_t length);

private:
    int fd_ = -1;
    int flags_ = 0;
    bool simulated_ = false;
    std::string name_;  // "mtd3": what the simulation's files and faults call it
    std::uint64_t position_ = 0;
};

}  // namespace vexa::platform

#endif
