/*
 * Supplies the parts of event logging. It holds a fixed table of log classes looked up by id, a
 * process-wide maximum size, and the program and user names stamped on records. It encodes a
 * record as little-endian header fields followed by its texts. Helpers open a log file with
 * retries and read or write fixed-size fields at given offsets.
 */
#include "log/event_log_internal.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vexa/log.h"
#include "vexa/platform/platform.hpp"

namespace vexa::eventlog {

namespace {

constexpr LogClass kClasses[] = {
    {1, "syslogfile", "syslogfilesize_MAX", "/var/log/vexasys.log", 131072, "/var/log/vexasys.log"},
    {2, "syslogfile", "syslogfilesize_MAX", "/var/log/vexasys.log", 131072, "/var/log/vexaman1.log"},
    {3, "connlogfile", "connlogfilesize_MAX", "/var/log/vexaconn.log", 65536, "/var/log/vexaconn.log"},
    {5, "bkplogfile", "bkplogfilesize_MAX", "/var/log/vexabackup.log", 65536, "/var/log/vexabackup.log"},
    {6, "copylogfile", "copylogfilesize_MAX", "/var/log/vexacopy.log", 65536, "/var/log/vexacopy.log"},
    {7, "netbkplogfile", "netbkplogfilesize_MAX", "/var/log/vexanetbkp.log", 65536, "/var/log/vexanetbkp.log"},
    {8, "surlogfile", "surlogfilesize_MAX", "/var/log/vexasur.log", 65536, "/var/log/vexasur.log"},
};

// open_retrying sleeps one second between tries, so it waits about nine seconds at most before
// failing.
constexpr int kOpenAttempts = 10;

// Low byte first, as read_u16 expects.
void put_u16(std::vector<std::uint8_t>& out, size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::vector<std::uint8_t>& out, size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The account name of uid in the system's own passwd file (not the name
// service, so that a simulated root's accounts count); empty when unknown.
std::string account_name(uid_t uid) {
    UniqueFile in{std::fopen(platform::path("/etc/passwd").c_str(), "re")};
    if (!in) return {};
    // The first passwd entry with this uid wins; the UniqueFile closes the stream on every return.
    while (const passwd* entry = fgetpwent(in.get())) {
        if (entry->pw_uid == uid) return entry->pw_name;
    }
    return {};
}

}  // namespace

// Any id not in kClasses, such as 4, gives null.
const LogClass* find_class(int id) {
    for (const LogClass& entry : kClasses) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

// A reference to one function-local static, so an assignment through it changes the size for the
// whole process.
int& max_size() {
    static int max = kDefaultMaxSize;
    return max;
}

// The GNU global holding the program's name without its directory.
std::string source_name() { return program_invocation_short_name; }

std::string user_name() {
    const char* from_environment = std::getenv("USERNAME");
    // USERNAME, even when set but empty, takes precedence over the passwd lookup.
    std::string name = from_environment ? from_environment : account_name(geteuid());
    // Cut before the root comparison, so only a name that is exactly "root" after cutting becomes
    // "admin".
    if (name.size() > kUserNameMax) name.resize(kUserNameMax);
    // The administrator's account is shown under the name the web pages use.
    return name == "root" ? "admin" : name;
}

std::vector<std::uint8_t> build_record(int level, int event, std::uint32_t time, std::string_view source,
                                       std::string_view user, const std::string_view (&texts)[4]) {
    // Header fields are at offsets 0 (total length), 2 (level), 4 (time), 8 and 10 (source and
    // user lengths), 12 (event) and 16 to 23 (the four text lengths). The parts follow from
    // kRecordHeaderSize in order: source, user, then the texts.
    size_t length = kRecordHeaderSize + source.size() + user.size();
    for (std::string_view text : texts) length += text.size();
    // Every length field is 16 bits, so a record longer than 65535 bytes is returned empty.
    if (length > 0xFFFF) return {};
    std::vector<std::uint8_t> record(length);
    put_u16(record, 0, static_cast<std::uint16_t>(length));
    put_u16(record, 2, static_cast<std::uint16_t>(level));
    put_u32(record, 4, time);
    put_u16(record, 8, static_cast<std::uint16_t>(source.size()));
    put_u16(record, 10, static_cast<std::uint16_t>(user.size()));
    put_u32(record, 12, static_cast<std::uint32_t>(event));
    for (int i = 0; i < 4; ++i) put_u16(record, 16 + 2 * i, static_cast<std::uint16_t>(texts[i].size()));
    size_t at = kRecordHeaderSize;
    for (std::string_view part : {source, user, texts[0], texts[1], texts[2], texts[3]}) {
        // An empty view may have a null data pointer, and memcpy from null is undefined even for
        // zero bytes.
        if (!part.empty()) std::memcpy(record.data() + at, part.data(), part.size());
        at += part.size();
    }
    return record;
}

int open_retrying(const std::string& file, int flags, mode_t mode) {
    for (int attempt = 1;; ++attempt) {
        const int fd = open(file.c_str(), flags | O_CLOEXEC, mode);
        // Either the first good descriptor or the last attempt's -1, with that attempt's errno.
        if (fd >= 0 || attempt == kOpenAttempts) return fd;
        sleep(1);
    }
}

bool read_u16(int fd, std::int64_t offset, std::uint16_t* value) {
    std::uint8_t bytes[2];
    // A short read, such as one near the end of the file, fails and leaves value unchanged.
    if (pread(fd, bytes, sizeof bytes, offset) != static_cast<ssize_t>(sizeof bytes)) return false;
    *value = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    return true;
}

bool read_u32(int fd, std::int64_t offset, std::uint32_t* value) {
    std::uint8_t bytes[4];
    if (pread(fd, bytes, sizeof bytes, offset) != static_cast<ssize_t>(sizeof bytes)) return false;
    *value = 0;
    // Built from the highest byte down, so the bytes are read little-endian: {1,0,0,0} gives 1.
    for (int i = 3; i >= 0; --i) *value = *value << 8 | bytes[i];
    return true;
}

bool write_at(int fd, std::int64_t offset, const void* bytes, size_t count) {
    // VEXALogWriteByte takes no offset, so the file position is set first.
    if (lseek(fd, offset, SEEK_SET) != offset) return false;
    return VEXALogWriteByte(fd, bytes, static_cast<int>(count)) == static_cast<int>(count);
}

bool write_u32(int fd, std::int64_t offset, std::uint32_t value) {
    std::uint8_t bytes[4];
    // Low byte first, matching read_u32.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return write_at(fd, offset, bytes, sizeof bytes);
}

}  // namespace vexa::eventlog
