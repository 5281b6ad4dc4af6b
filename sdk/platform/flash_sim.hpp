// The simulated flash: a regular file "<root>/dev/mtdN" stands for the MTD
// device, and its geometry, locks and faults live in files of the simulated
// appliance (docs/simulation.md, "Flash"). Each request is logged to the
// request log first, then counted against the fault file, then carried out.
#ifndef VEXA_PLATFORM_FLASH_SIM_HPP
#define VEXA_PLATFORM_FLASH_SIM_HPP

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexa/mtd.h"
#include "vexa/platform/mtd_device.hpp"

namespace vexa::platform::flash_sim {

// An open simulated device: its descriptor, open flags and name ("mtd3").
struct Device {
    int fd;
    int flags;
    const std::string& name;
};

[[nodiscard]] int get_info(const Device& device, VEXAMTDINFO* info);
[[nodiscard]] int erase(const Device& device, std::uint32_t start, std::uint32_t length);
[[nodiscard]] int set_lock(const Device& device, bool lock, std::uint32_t start, std::uint32_t length);
[[nodiscard]] int set_geometry(const Device& device, std::uint32_t offset, std::uint32_t size);
[[nodiscard]] int set_fis_entry(const Device& device, const VEXAMTDPARTINFO& record);
[[nodiscard]] int format(const Device& device, std::uint32_t blocks);
[[nodiscard]] int set_partitions(const Device& device, const std::uint32_t (&blocks)[kMsysPartitions]);
[[nodiscard]] int get_partitions(const Device& device, std::uint32_t (&reply)[2 * kMsysPartitions]);
[[nodiscard]] ssize_t read(const Device& device, std::uint64_t position, void* buffer, std::size_t length);
[[nodiscard]] ssize_t write(const Device& device, std::uint64_t position, const void* buffer, std::size_t length);

// Every open of a simulated device starts a new look at the fault file and
// the lock files; the reads and writes of one open reuse what it saw, so a
// test changes them between calls, not in the middle of one.
void device_opened();
unsigned long opens();  // how many simulated devices this process opened

// Counts one call of op on device; true when the fault file makes this call fail.
[[nodiscard]] bool fault(std::string_view op, const std::string& device);

// Counts one kernel request of any kind, just logged, and kills the process
// with SIGKILL when the fault file names this request ("kill K").
void count_request();

// Counts one read of bytes [position, position + length) of device and inverts
// the bytes the fault file flips on this read.
void flip(const std::string& device, std::uint64_t position, unsigned char* data, std::size_t length);

// Shared by the simulation's sources.
std::string device_file(std::string_view name);  // "<root>/dev/mtdN"
std::string state_file(std::string_view name, std::string_view suffix);  // "<root>/sys/vexa/mtdN.lock"
[[nodiscard]] std::optional<std::uint32_t> proc_erase_size(std::string_view name);
[[nodiscard]] int set_proc_size(std::string_view name, std::uint32_t size);
[[nodiscard]] int resize_file(int fd, std::uint64_t size);  // cuts or extends with 0xFF
[[nodiscard]] int fill_erased(int fd, std::uint64_t start, std::uint64_t length);
[[nodiscard]] int write_file_atomically(const std::string& file, std::string_view content);
int fail(int error);
std::string hex32(std::uint32_t value);  // "0x0001A000"

}  // namespace vexa::platform::flash_sim

#endif
