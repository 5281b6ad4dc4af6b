/*
 * Carries out the kernel's MTD requests against plain files under the simulated root. Each device
 * is "<root>/dev/<name>", its listed size and erase size live in "<root>/proc/mtd", and its lock
 * and geometry offset live in state files under "<root>/sys/vexa". The control requests log
 * themselves, then ask the fault injector whether this call fails, then check the open mode, the
 * region and the lock, and only then touch the file. Reads pass their bytes through the injected
 * bit flips, writes AND the new bytes into the old ones as NOR programming does, and erasing or
 * growing fills with 0xFF. Failures return -1 with errno set, mostly through fail.
 */
#include "flash_sim.hpp"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "vexa/platform/platform.hpp"

namespace vexa::platform::flash_sim {

namespace {

// Size of the 0xFF buffer that fill_erased writes from: 64 KiB per pwrite.
constexpr std::size_t kChunk = 65536;

// Both O_WRONLY and O_RDWR count as writable.
bool writable(const Device& device) { return (device.flags & O_ACCMODE) != O_RDONLY; }

// Looked at once per open of a device (and again after its own lock request).
bool locked(const Device& device) {
    static std::string cached_device;
    static unsigned long cached_open = 0;
    static bool cached_locked = false;
    // Only one device's answer is cached. Switching device, or any new open, makes it check the
    // lock file again; set_lock's call to device_opened counts as such an open.
    if (device.name != cached_device || cached_open != opens()) {
        cached_locked = access(state_file(device.name, ".lock").c_str(), F_OK) == 0;
        cached_device = device.name;
        cached_open = opens();
    }
    return cached_locked;
}

int file_size(int fd, std::uint64_t* size) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return -1;
    *size = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

// The kernel refuses a region that does not lie within the device.
int check_region(const Device& device, std::uint32_t start, std::uint32_t length) {
    std::uint64_t size = 0;
    if (file_size(device.fd, &size) != 0) return -1;
    // The sum is taken in 64 bits, so start 0xFFFF0000 with length 0x20000 cannot wrap to a small
    // end and pass. A zero-length region ending exactly at the file's end is accepted.
    if (std::uint64_t{start} + length > size) return fail(EINVAL);
    return 0;
}

bool full_pwrite(int fd, const unsigned char* data, std::size_t length, std::uint64_t position) {
    while (length > 0) {
        // Short writes advance and continue and an interrupted write is retried; any other error
        // returns false, leaving errno from pwrite.
        const ssize_t done = pwrite(fd, data, length, static_cast<off_t>(position));
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += done;
        length -= static_cast<std::size_t>(done);
        position += static_cast<std::uint64_t>(done);
    }
    return true;
}

// Reads exactly length bytes; a short file reads as erased flash.
bool full_pread(int fd, unsigned char* data, std::size_t length, std::uint64_t position) {
    while (length > 0) {
        const ssize_t done = pread(fd, data, length, static_cast<off_t>(position));
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // At end of file the rest of the buffer is filled with 0xFF instead of failing.
        if (done == 0) {
            std::memset(data, 0xFF, length);
            return true;
        }
        data += done;
        length -= static_cast<std::size_t>(done);
        position += static_cast<std::uint64_t>(done);
    }
    return true;
}

// A name read from flash or handed to the driver, for a log line: bounded to
// its 16 bytes, quoted, with anything unprintable escaped.
std::string quoted_name(const char (&name)[VEXA_FIS_NAME_LEN]) {
    std::string text = "\"";
    for (const unsigned char c : fis_entry_name(name)) {
        // Control bytes, bytes from 0x7F up, the quote and the backslash become \xNN, so a byte
        // 0x07 shows as \x07 and the quotes always bound the name.
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text + "\"";
}

bool same_name(const char (&a)[VEXA_FIS_NAME_LEN], const char (&b)[VEXA_FIS_NAME_LEN]) {
    const std::string_view left = fis_entry_name(a);
    const std::string_view right = fis_entry_name(b);
    // Lengths are compared first, since strncasecmp over the left length alone would let "zImage"
    // match "zImage2". Case is ignored, so "ZIMAGE" matches "zImage".
    return left.size() == right.size() && strncasecmp(left.data(), right.data(), left.size()) == 0;
}

}  // namespace

// Sets errno and returns -1, so a caller can write return fail(EIO).
int fail(int error) {
    errno = error;
    return -1;
}

std::string hex32(std::uint32_t value) {
    char text[16];
    // Always ten characters for a 32-bit value: 0x40000 becomes "0x00040000".
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

std::string device_file(std::string_view name) { return path("/dev/" + std::string(name)); }

std::string state_file(std::string_view name, std::string_view suffix) {
    return path("/sys/vexa/" + std::string(name) + std::string(suffix));
}

std::optional<std::uint32_t> proc_erase_size(std::string_view name) {
    std::ifstream in(path("/proc/mtd"));
    const std::string label = std::string(name) + ":";
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string dev, size, erase_size;
        // Only a row whose first column is exactly "<name>:" counts, and the first such row
        // decides.
        if (!(fields >> dev >> size >> erase_size) || dev != label) continue;
        char* end = nullptr;
        // The erase size column is hex without a prefix. No digits, or anything after the digits,
        // gives nothing.
        const unsigned long value = std::strtoul(erase_size.c_str(), &end, 16);
        if (end == erase_size.c_str() || *end != '\0') return std::nullopt;
        return static_cast<std::uint32_t>(value);
    }
    return std::nullopt;
}

// Readers see the old file or the new one, never half of it. No fsync: the
// simulated appliance has no power to lose, and syncing slows every test.
int write_file_atomically(const std::string& file, std::string_view content) {
    std::string temp = file + ".XXXXXX";
    // The temporary file sits beside the target, so the rename stays within one file system and
    // replaces the target in one step.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    const bool written = full_pwrite(fd, reinterpret_cast<const unsigned char*>(content.data()), content.size(), 0) &&
                         fchmod(fd, 0644) == 0;
    const int saved = errno;
    if (close(fd) != 0 || !written || rename(temp.c_str(), file.c_str()) != 0) {
        // If the content never got written, errno comes from the failing write or chmod; otherwise
        // it comes from close or rename. The temporary file is removed in either case.
        const int error = written ? errno : saved;
        unlink(temp.c_str());
        return fail(error);
    }
    return 0;
}

// Rewrites the size column of the device's line in "<root>/proc/mtd", keeping
// the kernel's format; the other lines stay as they are.
int set_proc_size(std::string_view name, std::uint32_t size) {
    const std::string file = path("/proc/mtd");
    std::ifstream in(file);
    if (!in) return fail(ENODEV);
    const std::string label = std::string(name) + ":";
    std::string content, line;
    bool found = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string dev, old_size, erase_size;
        if (!found && (fields >> dev >> old_size >> erase_size) && dev == label) {
            const std::size_t quote = line.find('"');
            // The name column is kept from its first quote on, so a quoted name containing spaces
            // survives.
            const std::string name_column = quote == std::string::npos ? "" : " " + line.substr(quote);
            char head[64];
            // For example, "mtd2: 00180000 00010000 "rd.gz"" with size 0x100000 becomes "mtd2:
            // 00100000 00010000 "rd.gz""; the columns are rejoined with single spaces.
            std::snprintf(head, sizeof head, "%s %08x %s", label.c_str(), size, erase_size.c_str());
            line = head + name_column;
            found = true;
        }
        content += line + "\n";
    }
    // A missing file or a missing row both give ENODEV, and the file is left as it was.
    if (!found) return fail(ENODEV);
    return write_file_atomically(file, content);
}

int resize_file(int fd, std::uint64_t size) {
    std::uint64_t old_size = 0;
    if (file_size(fd, &old_size) != 0) return -1;
    // Shrinking truncates. Growing writes 0xFF over the new bytes so they read as erased, where
    // ftruncate would give zeros.
    if (size <= old_size) return ftruncate(fd, static_cast<off_t>(size));
    return fill_erased(fd, old_size, size - old_size);
}

int fill_erased(int fd, std::uint64_t start, std::uint64_t length) {
    const std::vector<unsigned char> erased(kChunk, 0xFF);
    while (length > 0) {
        // For example, a length of 0x50000 goes out in five writes of 64 KiB.
        const std::size_t part = length < kChunk ? static_cast<std::size_t>(length) : kChunk;
        if (!full_pwrite(fd, erased.data(), part, start)) return -1;
        start += part;
        length -= part;
    }
    return 0;
}

int get_info(const Device& device, VEXAMTDINFO* info) {
    log_request("MEMGETINFO " + device.name);
    if (fault("info", device.name)) return fail(EIO);
    std::uint64_t size = 0;
    if (file_size(device.fd, &size) != 0) return -1;
    const auto erase_size = proc_erase_size(device.name);
    if (!erase_size) return fail(ENODEV);
    *info = VEXAMTDINFO{};
    info->type = VEXA_MTD_TYPE_NORFLASH;
    info->size = static_cast<std::uint32_t>(size);
    info->erasesize = *erase_size;
    return 0;
}

int erase(const Device& device, std::uint32_t start, std::uint32_t length) {
    log_request("MEMERASE " + device.name + " " + hex32(start) + " " + hex32(length));
    // The checks run in a fixed order, so the first failing one picks the errno. An injected fault
    // beats EPERM for a read-only open, which beats EINVAL for a bad region, which beats EROFS for
    // a lock.
    if (fault("erase", device.name)) return fail(EIO);
    if (!writable(device)) return fail(EPERM);
    if (check_region(device, start, length) != 0) return -1;
    if (locked(device)) return fail(EROFS);
    return fill_erased(device.fd, start, length);
}

int set_lock(const Device& device, bool lock, std::uint32_t start, std::uint32_t length) {
    // The lock covers the whole device: the region is checked but not stored, and every lock
    // request sets or clears one marker file.
    log_request(std::string(lock ? "MEMLOCK " : "MEMUNLOCK ") + device.name + " " + hex32(start) + " " + hex32(length));
    if (fault(lock ? "lock" : "unlock", device.name)) return fail(EIO);
    if (!writable(device)) return fail(EPERM);
    if (check_region(device, start, length) != 0) return -1;
    const std::string file = state_file(device.name, ".lock");
    device_opened();  // what locked() saw no longer holds
    // Unlocking a device that was not locked succeeds.
    if (!lock) return unlink(file.c_str()) == 0 || errno == ENOENT ? 0 : -1;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    return close(fd);
}

int set_geometry(const Device& device, std::uint32_t offset, std::uint32_t size) {
    log_request("SETGEOMETRY " + device.name + " " + hex32(offset) + " " + hex32(size));
    if (fault("geometry", device.name)) return fail(EIO);
    // The device must be listed in /proc/mtd. The file is resized first, then the offset is
    // recorded, then the listed size is changed; a later failure leaves the earlier steps done.
    if (!proc_erase_size(device.name)) return fail(ENODEV);
    if (resize_file(device.fd, size) != 0) return -1;
    if (write_file_atomically(state_file(device.name, ".offset"), hex32(offset) + "\n") != 0) return -1;
    return set_proc_size(device.name, size);
}

// The driver rewrites the directory record itself, whatever the lock says: the
// lock guards the flash against writes from user space, not from the driver.
int set_fis_entry(const Device& device, const VEXAMTDPARTINFO& record) {
    log_request("SETFISENTRY " + device.name + " " + quoted_name(record.name) + " " + hex32(record.flash_base) + " " +
                hex32(record.size) + " " + hex32(record.data_length));
    if (fault("fisentry", device.name)) return fail(EIO);
    std::uint64_t size = 0;
    if (file_size(device.fd, &size) != 0) return -1;
    unsigned char raw[VEXA_FIS_ENTRY_SIZE];
    // Entries are scanned in slots of VEXA_FIS_ENTRY_SIZE while a whole slot fits, and the first
    // slot starting with 0xFF ends the directory.
    for (std::uint64_t at = 0; at + VEXA_FIS_ENTRY_SIZE <= size; at += VEXA_FIS_ENTRY_SIZE) {
        if (!full_pread(device.fd, raw, sizeof raw, at)) return -1;
        if (raw[0] == 0xFF) break;
        VEXAFISENTRY entry;
        std::memcpy(&entry, raw, sizeof entry);
        if (!same_name(entry.name, record.name)) continue;
        // Only the base, size and data length are rewritten, in place and little-endian; the name
        // and every other field keep their bytes.
        put_le32(raw + offsetof(VEXAFISENTRY, flash_base), record.flash_base);
        put_le32(raw + offsetof(VEXAFISENTRY, size), record.size);
        put_le32(raw + offsetof(VEXAFISENTRY, data_length), record.data_length);
        return full_pwrite(device.fd, raw, sizeof raw, at) ? 0 : -1;
    }
    // No entry of that name before the end of the directory gives ENOENT.
    return fail(ENOENT);
}

ssize_t read(const Device& device, std::uint64_t position, void* buffer, std::size_t length) {
    if (fault("read", device.name)) return fail(EIO);
    // Reading needs an open that allows it, though the fault check comes even before that test.
    if ((device.flags & O_ACCMODE) == O_WRONLY) return fail(EBADF);
    ssize_t done;
    do {
        done = pread(device.fd, buffer, length, static_cast<off_t>(position));
    } while (done < 0 && errno == EINTR);
    // Flips apply only to the bytes actually read, at their device positions. A read at the end
    // returns 0, and a read across the end returns a short count.
    if (done > 0) flip(device.name, position, static_cast<unsigned char*>(buffer), static_cast<std::size_t>(done));
    return done;
}

// Programming NOR flash only clears bits: what lands is the old content AND
// the new, so a write onto flash that was not erased shows up on verify.
ssize_t write(const Device& device, std::uint64_t position, const void* buffer, std::size_t length) {
    if (fault("write", device.name)) return fail(EIO);
    if (!writable(device)) return fail(EBADF);
    if (locked(device)) return fail(EROFS);
    // An empty write succeeds without touching the file.
    if (length == 0) return 0;
    // What the cells hold now; where the reading stops, the device ends.
    std::vector<unsigned char> cells(length);
    std::size_t present = 0;
    while (present < length) {
        const ssize_t got = pread(device.fd, cells.data() + present, length - present,
                                  static_cast<off_t>(position + present));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        // The end of the device file: the write is cut to the bytes that exist.
        if (got == 0) break;
        present += static_cast<std::size_t>(got);
    }
    // A write starting at or past the end gives ENOSPC; one running over the end returns the
    // shorter count.
    if (present == 0) return fail(ENOSPC);
    length = present;
    const auto* data = static_cast<const unsigned char*>(buffer);
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t old_word, new_word;
        std::memcpy(&old_word, cells.data() + i, 8);
        std::memcpy(&new_word, data + i, 8);
        // Programming clears bits: old 0xF0 written with 0x3C leaves 0x30, while erased 0xFF takes
        // the new byte as it is. Whole 8-byte words are merged first, then the remaining bytes one
        // at a time.
        old_word &= new_word;
        std::memcpy(cells.data() + i, &old_word, 8);
    }
    for (; i < length; ++i) cells[i] &= data[i];
    // The merged bytes replace the old ones in one full write.
    if (!full_pwrite(device.fd, cells.data(), length, position)) return -1;
    return static_cast<ssize_t>(length);
}

}  // namespace vexa::platform::flash_sim
