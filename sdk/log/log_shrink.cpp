/*
 * Drops the oldest records of a ring log file by rewriting it. A RecordWalk steps from the start
 * offset past whole records until dropBytes are dropped, then copy_records writes a fresh header
 * and every later record back to back into a new file beside the log. That file is synced, closed
 * and renamed over the log, and NewLog removes it on any earlier exit.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "log/event_log_internal.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/log.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

namespace {

using namespace vexa::eventlog;

// Longest replacement path accepted; a longer one fails with ERR_BAD_PATH before any file is
// created.
constexpr size_t kNameMax = 1024;

// Walks the records of a ring file from start to end, following the wrap
// marker back to the front once.
class RecordWalk {
public:
    // Offsets that cannot be read fall back to kHeaderSize, and when both do, next reports the end
    // at once; an end below the start means the records wrap past a marker.
    RecordWalk(int fd, std::int64_t file_size) : fd_(fd), file_size_(file_size) {
        std::uint32_t start = 0;
        std::uint32_t end = 0;
        position_ = read_u32(fd_, kStartOffset, &start) ? start : kHeaderSize;
        end_ = read_u32(fd_, kEndOffset, &end) ? end : kHeaderSize;
        wrapped_file_ = end_ < position_;
    }

    bool wrapped_file() const { return wrapped_file_; }
    std::int64_t position() const { return position_; }

    // The length of the record at the current position, 0 at end. False when
    // the file holds no whole record there.
    bool next(std::uint16_t* length) {
        if (position_ == end_) {
            *length = 0;
            return true;
        }
        if (!read_u16(fd_, position_, length)) return false;
        if (*length == 0) {
            // Only one marker is followed: a second means the walk came round again without
            // meeting end, which counts as damage.
            if (followed_marker_) return false;
            followed_marker_ = true;
            position_ = kHeaderSize;
            return next(length);
        }
        // A length below the record header or running past the file is no whole record.
        return *length >= kRecordHeaderSize && position_ + *length <= file_size_;
    }

    void skip(std::uint16_t length) { position_ += length; }

private:
    int fd_;
    std::int64_t file_size_;
    std::int64_t position_;
    std::int64_t end_;
    bool wrapped_file_ = false;
    bool followed_marker_ = false;
};

// The replacement file beside the log, removed unless it was renamed over it.
class NewLog {
public:
    explicit NewLog(std::string name) : name_(std::move(name)) {}
    // Unlinks the replacement unless kept() cleared its name, so each failure path in shrink
    // leaves no stray file.
    ~NewLog() {
        if (!name_.empty()) unlink(name_.c_str());
    }
    NewLog(const NewLog&) = delete;
    NewLog& operator=(const NewLog&) = delete;

    const std::string& name() const { return name_; }
    void kept() { name_.clear(); }

private:
    std::string name_;
};

std::string new_log_name(const std::string& file) {
    // Process id and a per-process counter, appended straight to the log's path: pid 1234 on the
    // first call gives the path followed by 1234-0.
    static int counter = 0;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%d-%d", static_cast<int>(getpid()), counter++);
    return file + suffix;
}

bool copy_records(int from, int to, RecordWalk& walk) {
    static constexpr std::uint8_t kHeader[kHeaderSize] = {'V', 'E', 'X', 'A', 0, 0, 0, 0, 16, 0, 0, 0, 16, 0, 0, 0};
    if (!write_at(to, 0, kHeader, sizeof kHeader)) return false;
    std::int64_t out = kHeaderSize;
    std::vector<std::uint8_t> record;
    std::uint16_t length = 0;
    while (walk.next(&length)) {
        // Length 0 means end was reached, and the new end offset is the byte after the last record
        // copied.
        if (length == 0) return write_u32(to, kEndOffset, static_cast<std::uint32_t>(out));
        record.resize(length);
        if (pread(from, record.data(), length, walk.position()) != length) return false;
        if (!write_at(to, out, record.data(), length)) return false;
        out += length;
        walk.skip(length);
    }
    // The walk stopped on a damaged record, so the copy is incomplete.
    return false;
}

int shrink(int dropBytes, const char* path) {
    const std::string file = vexa::platform::path(path);
    struct stat status {};
    if (stat(file.c_str(), &status) != 0) {
        VLIB_ERR(ERR_FILE_NOT_FOUND);
        return -1;
    }
    vexa::UniqueFd in{open_retrying(file, O_RDONLY, 0)};
    if (!in) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    RecordWalk walk(in.get(), status.st_size);
    std::int64_t dropped = 0;
    std::uint16_t length = 0;
    // Only whole records are dropped: with dropBytes 100 and 60-byte records, two go (120 bytes);
    // a ring that runs out first leaves an empty log.
    while (dropped < dropBytes) {
        if (!walk.next(&length)) {
            VLIBSyslog(LOG_ERR, "%s:%d broken event record in %s", VEXA_SOURCE, __LINE__, path);
            VLIB_ERR(ERR_BAD_FORMAT);
            return -1;
        }
        if (length == 0) break;
        walk.skip(length);
        dropped += length;
    }

    const std::string name = new_log_name(file);
    if (name.size() > kNameMax) {
        VLIB_ERR(ERR_BAD_PATH);
        return -1;
    }
    NewLog replacement(name);
    vexa::UniqueFd out{open_retrying(name, O_WRONLY | O_CREAT | O_TRUNC, 0600)};
    if (!out) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    // Every record left is carried over, whatever its length.
    if (!copy_records(in.get(), out.get(), walk) || fsync(out.get()) != 0 || out.close() != 0) {
        if (walk.wrapped_file())
            VLIBSyslog(LOG_ERR, "sdk/vexalog1 : line 533");
        else
            VLIBSyslog(LOG_ERR, "sdk/vexalog1 : line %d", 162);
        VLIB_ERR(ERR_WRITE_FAILED);
        return -1;
    }
    if (rename(name.c_str(), file.c_str()) != 0) {
        VLIB_ERR(ERR_RENAME_FAILED);
        return -1;
    }
    // From here the replacement is the log, so its name must not be unlinked.
    replacement.kept();
    chmod(file.c_str(), 0600);
    return 0;
}

}  // namespace

extern "C" int VEXALogShrink(int dropBytes, const char* path) {
    if (!path) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return shrink(dropBytes, path); });
}
