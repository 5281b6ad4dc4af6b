/*
 * Wraps one flash device descriptor whose requests go either to the kernel driver or, when the
 * opened path is a regular file, to flash_sim. open must succeed before any request, and every
 * request fails with EBADF until it has. Each simulated request passes the descriptor, the
 * caller's access mode and the device's file name to the matching flash_sim function. The maker's
 * requests reach the kernel only in an ARM build. Reads and writes use the kernel's file offset
 * for a device, while for a simulated one the object keeps position_ itself.
 */
#include "vexa/platform/mtd_device.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

#include "flash_sim.hpp"
#include "vexa/platform/platform.hpp"

namespace vexa::platform {

namespace {

// The region record of the erase, lock and unlock requests.
struct Region {
    std::uint32_t start;
    std::uint32_t length;
};
// The record is passed by address, so it must stay exactly two packed 32-bit words.
static_assert(sizeof(Region) == 8);

// The maker's partition geometry record.
struct Geometry {
    std::uint32_t offset;
    std::uint32_t size;
};
static_assert(sizeof(Geometry) == 8);

// Sets errno and returns -1, the convention of the system calls these methods stand beside.
int fail(int error) {
    errno = error;
    return -1;
}

// Everything after the last slash, or the whole string when there is none: "dev/mtd3" gives
// "mtd3".
std::string base_name(const std::string& file) {
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

// The maker's requests mean something else to any other kernel: they are
// sent only by a build for the appliance.
template <typename Arg>
int maker_request(int fd, unsigned long request, Arg arg) {
#if defined(__arm__)
    return ioctl(fd, request, arg);
#else
    (void)fd;
    (void)request;
    (void)arg;
    // Another build answers as a driver that does not know the request would.
    return fail(ENOTTY);
#endif
}

}  // namespace

// Closing an object that holds no descriptor does nothing, so a moved-from or never-opened object
// is destroyed without a close call.
MtdDevice::~MtdDevice() { close(); }

// The source is left with fd_ at -1, so its destructor cannot close the descriptor this object now
// owns.
MtdDevice::MtdDevice(MtdDevice&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      flags_(other.flags_),
      simulated_(other.simulated_),
      name_(std::move(other.name_)),
      position_(other.position_) {}

MtdDevice& MtdDevice::operator=(MtdDevice&& other) noexcept {
    if (this != &other) {
        // The descriptor held before the assignment is released first; the self-check keeps a
        // self-assignment from closing its own descriptor.
        close();
        fd_ = std::exchange(other.fd_, -1);
        flags_ = other.flags_;
        simulated_ = other.simulated_;
        name_ = std::move(other.name_);
        position_ = other.position_;
    }
    return *this;
}

int MtdDevice::open(std::string_view device, int flags) {
    // Any device held before is closed first, so after a failed open the object holds nothing.
    close();
    const std::string file = path(device);
    // Only the access-mode bits are passed, so flags such as O_CREAT cannot create a missing
    // device.
    const int fd = ::open(file.c_str(), (flags & O_ACCMODE) | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        // errno is saved before close, which could overwrite it.
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    fd_ = fd;
    flags_ = flags & O_ACCMODE;
    // A regular file is served by flash_sim; a device node goes to the driver.
    simulated_ = S_ISREG(st.st_mode);
    if (simulated_) flash_sim::device_opened();
    // Programming a simulated cell reads what it holds first, even for a
    // device the caller opened write-only.
    if (simulated_ && flags_ == O_WRONLY) {
        // flags_ stays O_WRONLY, so flash_sim still sees the mode the caller asked for.
        const int both = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (both < 0) {
            const int error = errno;
            // The reopen's errno is kept across close, which leaves the object unopened.
            close();
            return fail(error);
        }
        ::close(std::exchange(fd_, both));
    }
    name_ = base_name(file);
    // Each open starts simulated reads and writes at offset 0.
    position_ = 0;
    return 0;
}

int MtdDevice::close() {
    if (fd_ < 0) return 0;
    // fd_ becomes -1 even if close fails, so the descriptor is never closed twice.
    return ::close(std::exchange(fd_, -1));
}

int MtdDevice::get_info(VEXAMTDINFO* info) {
    if (!is_open()) return fail(EBADF);
    if (simulated_) return flash_sim::get_info({fd_, flags_, name_}, info);
    return ioctl(fd_, kMemGetInfo, info);
}

int MtdDevice::erase(std::uint32_t start, std::uint32_t length) {
    if (!is_open()) return fail(EBADF);
    if (simulated_) return flash_sim::erase({fd_, flags_, name_}, start, length);
    Region region{start, length};
    return ioctl(fd_, kMemErase, &region);
}

int MtdDevice::lock(std::uint32_t start, std::uint32_t length) {
    if (!is_open()) return fail(EBADF);
    if (simulated_) return flash_sim::set_lock({fd_, flags_, name_}, true, start, length);
    Region region{start, length};
    return ioctl(fd_, kMemLock, &region);
}

int MtdDevice::unlock(std::uint32_t start, std::uint32_t length) {
    if (!is_open()) return fail(EBADF);
    if (simulated_) return flash_sim::set_lock({fd_, flags_, name_}, false, start, length);
    Region region{start, length};
    return ioctl(fd_, kMemUnlock, &region);
}

int MtdDevice::set_geometry(std::uint32_t offset, std::uint32_t size) {
    if (!is_open()) return fail(EBADF);
    if (simulated_) return flash_sim::set_geometry({fd_, flags_, name_}, offset, size);
    Geometry geometry{offset, size};
    return maker_request(fd_, kMtdSetGeometry, &geometry);
}

int MtdDevice::set_fis_entry(const VEXAMTDPARTINFO& record) {
    if (!is_open()) return fail(EBADF);
    if (simulated_) return flash_sim::set_fis_entry({fd_, flags_, name_}, record);
    // The ioctl gets a writable copy, so the caller's const record is never passed to the driver.
    VEXAMTDPARTINFO copy = record;
    return maker_request(fd_, kMtdSetFisEntry, &copy);
}

int MtdDevice::format(std::uint32_t blocks) {
    if (!is_open()) return fail(EBADF);
    if (simulated_) return flash_sim::format({fd_, flags_, name_}, blocks);
    // The block count goes to the driver as the argument value itself, not through a pointer.
    return maker_request(fd_, kMtdFormat, static_cast<unsigned long>(blocks));
}

int MtdDevice::set_partitions(const std::uint32_t (&blocks)[kMsysPartitions]) {
    if (!is_open()) return fail(EBADF);
    if (simulated_) return flash_sim::set_partitions({fd_, flags_, name_}, blocks);
    std::uint32_t copy[kMsysPartitions];
    // A local copy gives the driver a writable array while the caller's const array is left
    // untouched.
    std::copy(std::begin(blocks), std::end(blocks), copy);
    return maker_request(fd_, kMtdSetPartitions, copy);
}

int MtdDevice::get_partitions(std::uint32_t (&reply)[2 * kMsysPartitions]) {
    if (!is_open()) return fail(EBADF);
    if (simulated_) return flash_sim::get_partitions({fd_, flags_, name_}, reply);
    // The driver fills all 2 * kMsysPartitions words of reply.
    return maker_request(fd_, kMtdGetPartitions, reply);
}

ssize_t MtdDevice::read(void* buffer, std::size_t length) {
    if (!is_open()) return fail(EBADF);
    if (!simulated_) return ::read(fd_, buffer, length);
    const ssize_t done = flash_sim::read({fd_, flags_, name_}, position_, buffer, length);
    // position_ advances only by bytes actually transferred; a result of 0 or -1 leaves it
    // unchanged.
    if (done > 0) position_ += static_cast<std::uint64_t>(done);
    return done;
}

ssize_t MtdDevice::write(const void* buffer, std::size_t length) {
    if (!is_open()) return fail(EBADF);
    if (!simulated_) return ::write(fd_, buffer, length);
    const ssize_t done = flash_sim::write({fd_, flags_, name_}, position_, buffer, length);
    if (done > 0) position_ += static_cast<std::uint64_t>(done);
    return done;
}

}  // namespace vexa::platform
