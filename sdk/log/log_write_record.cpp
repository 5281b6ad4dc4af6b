#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "log/event_log_internal.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/log.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

namespace {

using namespace vexa::eventlog;

constexpr int kLockAttempts = 10;
constexpr std::uint8_t kWrapMarker[kMarkerSize] = {0, 0};

// The writers of one log exclude each other with flock on the file itself. A
// writer that cannot get the lock within ten seconds writes anyway.
class WriterLock {
public:
    explicit WriterLock(int fd) : fd_(fd) {
        for (int attempt = 1; attempt <= kLockAttempts; ++attempt) {
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            if (attempt < kLockAttempts) sleep(1);
        }
    }
    ~WriterLock() {
        if (held_) flock(fd_, LOCK_UN);
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    int fd_;
    bool held_ = false;
};

// The ring of one open log file: start (the oldest record) and end (where the
// next record goes), both offsets into the file.
class Ring {
public:
    Ring(int fd, std::int64_t max) : fd_(fd), max_(max) {}

    // Gives an unrecognised file a fresh header and reads start and end.
    bool open_header() {
        char magic[4] = {};
        if (pread(fd_, magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic) ||
            std::memcmp(magic, kMagic.data(), sizeof magic) != 0) {
            if (!write_at(fd_, 0, kMagic.data(), kMagic.size())) return fail("sdk/vexalog1: line 99");
            if (!write_u32(fd_, kStartOffset, kHeaderSize)) return fail("sdk/vexalog1: line 104");
            if (!write_u32(fd_, kEndOffset, kHeaderSize)) return fail("sdk/vexalog1: line 110");
        }
        std::uint32_t start = 0;
        std::uint32_t end = 0;
        struct stat status {};
        if (fstat(fd_, &status) != 0) return fail("sdk/vexalog1: line 104");
        file_size_ = status.st_size;
        // Offsets that point into the header or past the file cannot be
        // followed: the ring starts over.
        if (!read_u32(fd_, kStartOffset, &start) || !read_u32(fd_, kEndOffset, &end) || start < kHeaderSize ||
            end < kHeaderSize || start > file_size_ || end > file_size_) {
            if (!write_u32(fd_, kStartOffset, kHeaderSize)) return fail("sdk/vexalog1: line 104");
            if (!write_u32(fd_, kEndOffset, kHeaderSize)) return fail("sdk/vexalog1: line 110");
            start = end = kHeaderSize;
        }
        start_ = start;
        end_ = end;
        return true;
    }

    // Makes room for the record, writes it and moves end behind it.
    bool append(const std::vector<std::uint8_t>& record) {
        const auto length = static_cast<std::int64_t>(record.size());
        const bool placed = end_ >= start_ ? append_unwrapped(record, length) : append_wrapped(record, length);
        if (!placed) return false;
        if (fsync(fd_) != 0 || !write_u32(fd_, kEndOffset, static_cast<std::uint32_t>(end_)))
            return fail("sdk/vexalog1: line 138");
        return true;
    }

private:
    // Records run from start to end. The record goes at end when it leaves
    // room for a wrap marker before the ring's limit; otherwise a marker ends
    // the records and it goes to the front.
    bool append_unwrapped(const std::vector<std::uint8_t>& record, std::int64_t length) {
        if (end_ + length + kMarkerSize <= max_) return put(end_, record, "sdk/vexalog1 : line 335");
        if (!write_at(fd_, end_, kWrapMarker, kMarkerSize)) return fail("sdk/vexalog1 : lline 349");
        if (!drop_before(kHeaderSize, length, end_)) return false;
        end_ = kHeaderSize;
        return put(end_, record, "sdk/vexalog1 : line 371");
    }

    // Records run from start to the wrap marker, then from the front to end.
    bool append_wrapped(const std::vector<std::uint8_t>& record, std::int64_t length) {
        while (start_ - end_ <= length) {
            std::uint16_t oldest = 0;
            if (!record_length(start_, &oldest)) return false;
            if (oldest == 0) return wrap_start(record, length);
            if (!set_start(start_ + oldest)) return false;
        }
        return put(end_, record, "sdk/vexalog1 : lline 432");
    }

    // Start has reached the wrap marker: every record before it is dropped
    // and the oldest one left is at the front.
    bool wrap_start(const std::vector<std::uint8_t>& record, std::int64_t length) {
        std::uint16_t front = 0;
        if (!read_u16(fd_, kHeaderSize, &front) || front == 0) return fail("sdk/vexalog1 : lline 150");
        if (!set_start(kHeaderSize)) return false;
        if (end_ + length + kMarkerSize <= max_) return put(end_, record, "sdk/vexalog1 : lline 432");
        if (!write_at(fd_, end_, kWrapMarker, kMarkerSize)) return fail("sdk/vexalog1 : lline 410");
        if (!drop_before(kHeaderSize, length, end_)) return false;
        end_ = kHeaderSize;
        return put(end_, record, "sdk/vexalog1 : lline 432");
    }

    // Drops the oldest records until more than length bytes are free from
    // position on (start may not meet end, which would read as an empty ring).
    // When every record before limit is gone, the ring holds only the new
    // record: start goes back to position.
    bool drop_before(std::int64_t position, std::int64_t length, std::int64_t limit) {
        while (start_ - position <= length) {
            if (start_ >= limit) return set_start(position);
            std::uint16_t oldest = 0;
            if (!record_length(start_, &oldest)) return false;
            if (oldest == 0) return damaged(start_);  // no marker lies between start and end here
            if (!set_start(start_ + oldest)) return false;
        }
        return true;
    }

    // The length field at offset: 0 for the wrap marker, else a whole record
    // inside the file.
    bool record_length(std::int64_t offset, std::uint16_t* length) {
        if (!read_u16(fd_, offset, length)) return damaged(offset);
        if (*length != 0 && (*length < kRecordHeaderSize || offset + *length > file_size_)) return damaged(offset);
        return true;
    }

    bool set_start(std::int64_t start) {
        if (fsync(fd_) != 0 || !write_u32(fd_, kStartOffset, static_cast<std::uint32_t>(start)))
            return fail("sdk/vexalog1: line 160");
        start_ = start;
        return true;
    }

    bool put(std::int64_t offset, const std::vector<std::uint8_t>& record, const char* failure) {
        if (!write_at(fd_, offset, record.data(), record.size())) return fail(failure);
        end_ = offset + static_cast<std::int64_t>(record.size());
        if (end_ > file_size_) file_size_ = end_;
        return true;
    }

    bool damaged(std::int64_t offset) {
        VLIBSyslog(LOG_ERR, "%s:%d broken event record at offset %lld", VEXA_SOURCE, __LINE__,
                   static_cast<long long>(offset));
        VLIB_ERR(ERR_BAD_FORMAT);
        return false;
    }

    static bool fail(const char* message) {
        VLIBSyslog(LOG_ERR, "%s", message);
        VLIB_ERR(ERR_WRITE_FAILED);
        return false;
    }

    int fd_;
    std::int64_t max_;
    std::int64_t start_ = kHeaderSize;
    std::int64_t end_ = kHeaderSize;
    std::int64_t file_size_ = 0;
};

std::string_view text_of(const char* text) { return text ? std::string_view(text) : std::string_view(); }

int write_record(const char* path, int level, int event, const char* text1, const char* text2,
                 const char* text3, const char* text4) {
    const std::string_view texts[4] = {text_of(text1), text_of(text2), text_of(text3), text_of(text4)};
    const std::int64_t max = max_size();
    const std::vector<std::uint8_t> record = build_record(level, event, static_cast<std::uint32_t>(std::time(nullptr)),
                                                          source_name(), user_name(), texts);
    // A record longer than its length field can tell, or than the whole ring,
    // would corrupt the log: it never reaches the file.
    if (record.empty() || !fits_ring(static_cast<std::int64_t>(record.size()), max)) {
        VLIBSyslog(LOG_ERR, "%s:%d event record too long for %s (max size %lld)", VEXA_SOURCE, __LINE__, path,
                   static_cast<long long>(max));
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const std::string file = vexa::platform::path(path);
    vexa::UniqueFd fd{open_retrying(file, O_RDWR | O_CREAT, 0600)};
    if (!fd) {
        VLIBSyslog(LOG_ERR, "logfile %s open error while writing!", path);
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    {
        WriterLock lock(fd.get());
        Ring ring(fd.get(), max);
        if (!ring.open_header() || !ring.append(record)) return -1;
    }
    if (fd.close() != 0) {
        VLIB_ERR(ERR_WRITE_FAILED);
        return -1;
    }
    chmod(file.c_str(), 0600);
    return 0;
}

}  // namespace

extern "C" int VEXALogWriteRecord(const char* path, int level, int event, const char* text1, const char* text2,
                                  const char* text3, const char* text4) {
    if (!path) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return write_record(path, level, event, text1, text2, text3, text4); });
}
