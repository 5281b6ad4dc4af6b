// What the event log functions share: the class table, the maximum size in
// force, the record layout and the ring file's header.
#ifndef VEXA_EVENT_LOG_INTERNAL_HPP
#define VEXA_EVENT_LOG_INTERNAL_HPP

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vexa/support/raii.hpp"

namespace vexa::eventlog {

constexpr std::int64_t kHeaderSize = 16;
constexpr std::int64_t kRecordHeaderSize = 24;
constexpr std::int64_t kStartOffset = 8;
constexpr std::int64_t kEndOffset = 12;
constexpr std::int64_t kMarkerSize = 2;
constexpr std::string_view kMagic = "VEXA";
constexpr int kDefaultMaxSize = 65536;
// A user name is cut to this many bytes.
constexpr size_t kUserNameMax = 255;

struct LogClass {
    int id;
    const char* path_key;
    const char* size_key;
    const char* default_file;
    int default_max;
    // The file whose size VEXALogChangeSize checks for this class.
    const char* sized_file;
};

// The class's entry; null for classes outside 1 to 8 and for class 4.
[[nodiscard]] const LogClass* find_class(int id);

// The maximum size in force for the whole process, set by each event write.
int& max_size();

// The short name of the running program and the user to record, as they go
// into a record (the user already cut and "root" shown as "admin").
[[nodiscard]] std::string source_name();
[[nodiscard]] std::string user_name();

// A whole record, or an empty vector when its length does not fit its 16-bit
// length field.
[[nodiscard]] std::vector<std::uint8_t> build_record(int level, int event, std::uint32_t time, std::string_view source,
                                       std::string_view user, const std::string_view (&texts)[4]);

// The largest record a ring of max bytes takes: the header, the record and
// room for a wrap marker behind it.
[[nodiscard]] inline bool fits_ring(std::int64_t length, std::int64_t max) { return kHeaderSize + length + kMarkerSize <= max; }

// Opens a file, retrying once a second, ten attempts in all. The descriptor or -1.
[[nodiscard]] int open_retrying(const std::string& file, int flags, mode_t mode);

// Little-endian fields at an offset of an open file; false when they cannot
// be read whole.
[[nodiscard]] bool read_u16(int fd, std::int64_t offset, std::uint16_t* value);
[[nodiscard]] bool read_u32(int fd, std::int64_t offset, std::uint32_t* value);
// Writes bytes at an offset through VEXALogWriteByte; false on failure.
[[nodiscard]] bool write_at(int fd, std::int64_t offset, const void* bytes, size_t count);
[[nodiscard]] bool write_u32(int fd, std::int64_t offset, std::uint32_t value);

}  // namespace vexa::eventlog

#endif
