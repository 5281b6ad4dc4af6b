// The rewrite of a file through its temporary file "<file>.rewrite".
//
// Only a writer holding the lock of the file at that name may remove it,
// move it or write into it, and a writer only ever writes into a file it has
// just created itself. So two writers never share a temporary file, a writer
// killed at any point leaves at most that one file (never the target cut
// short), and whatever is found at the name (a killed writer's file, a link,
// a directory, a hard link to another file) is cleared, never written
// through.
#include "vexa/platform/rewrite.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "vexa/error.h"

namespace vexa::platform {

namespace {

// Attempts at a temporary file of our own before giving up: each failed one
// means another writer created or cleared the name in between.
constexpr int kAttempts = 100;
constexpr mode_t kOthers = 0007;
// A writer holds the lock for the time of one write; a lock held far longer
// is held by something else (a temporary file put in a shared directory by
// another user and kept locked), which must not stop the writer for good.
constexpr auto kLockWait = std::chrono::seconds(10);

bool lock(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    auto pause = std::chrono::microseconds(500);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
    return true;
}

// The status of the file open at fd when path still names it.
std::optional<struct stat> named_status(const std::string& path, int fd) {
    struct stat by_name {};
    struct stat by_fd {};
    if (lstat(path.c_str(), &by_name) != 0 || fstat(fd, &by_fd) != 0) return std::nullopt;
    if (by_name.st_dev != by_fd.st_dev || by_name.st_ino != by_fd.st_ino) return std::nullopt;
    return by_fd;
}

// Clears what is found at the temporary name. A regular file or a directory
// goes only under its lock, once its writer (if still at work) let go of it:
// then the name either moved on or holds a leftover. Anything else (a link, a
// pipe) no writer ever made; it goes at once and is never opened. False when
// the leftover cannot be cleared.
bool clear_leftover(const std::string& temp) {
    struct stat status {};
    if (lstat(temp.c_str(), &status) != 0) return errno == ENOENT;
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) return unlink(temp.c_str()) == 0 || errno == ENOENT;

    const UniqueFd leftover{open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (!leftover) return errno == ENOENT || errno == ELOOP;  // replaced meanwhile: looked at again
    if (!lock(leftover.get())) return false;
    const std::optional<struct stat> held = named_status(temp, leftover.get());
    if (!held) return true;
    return (S_ISDIR(held->st_mode) ? rmdir(temp.c_str()) : unlink(temp.c_str())) == 0;
}

// Creates the temporary file afresh, readable and writable by its owner
// only, and locks it. Another writer may take the new file for a leftover and
// clear it before the lock is had; the name is looked at again under the
// lock. The descriptor that holds the lock is a read-only one: closing it
// once the file is in place must not look like a write of the target to
// those who watch the directory.
UniqueFd create_locked(const std::string& temp) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        UniqueFd fd{open(temp.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (!fd) {
            if (errno != EEXIST || !clear_leftover(temp)) return {};
            continue;
        }
        if (!lock(fd.get())) return {};
        if (!named_status(temp, fd.get())) continue;
        return fchmod(fd.get(), 0600) == 0 ? std::move(fd) : UniqueFd{};
    }
    return {};
}

// A descriptor for writing the locked temporary file, opened by its name,
// which only the lock holder changes.
UniqueFd open_for_writing(const std::string& temp, int locked) {
    UniqueFd fd{open(temp.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (!fd) return {};
    struct stat by_fd {};
    struct stat by_lock {};
    if (fstat(fd.get(), &by_fd) != 0 || fstat(locked, &by_lock) != 0 || by_fd.st_dev != by_lock.st_dev ||
        by_fd.st_ino != by_lock.st_ino) {
        return {};
    }
    return fd;
}

// The process's file mode creation mask, read without changing it (umask()
// would change it for every thread a moment).
mode_t process_umask() {
    constexpr mode_t kUsual = 022;
    const UniqueFile status{std::fopen("/proc/self/status", "re")};
    if (!status) return kUsual;
    char line[256];
    while (std::fgets(line, sizeof line, status.get())) {
        if (std::strncmp(line, "Umask:", 6) != 0) continue;
        char* end = nullptr;
        const long mask = std::strtol(line + 6, &end, 8);
        return end != line + 6 && mask >= 0 && mask <= 0777 ? static_cast<mode_t>(mask) : kUsual;
    }
    return kUsual;
}

// Syncs the directory of file, so that the rename itself survives a power
// cut. Best effort: the data is already safe either way.
void sync_directory_of(const std::string& file) {
    const size_t slash = file.rfind('/');
    static_cast<void>(sync_directory(slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash)));
}

}  // namespace

bool sync_directory(const std::string& real_dir) {
    const UniqueFd fd{open(real_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    return fd && fsync(fd.get()) == 0;
}

std::string rewrite_temp_name(const std::string& file) { return file + ".rewrite"; }

Rewrite::~Rewrite() { discard(); }

void Rewrite::discard() {
    if (out_) std::fclose(std::exchange(out_, nullptr));
    if (lock_ && !temp_file_.empty() && named_status(temp_file_, lock_.get())) unlink(temp_file_.c_str());
    temp_file_.clear();
    lock_.reset();
}

int Rewrite::read_target_status() {
    struct stat status {};
    if (target_) {
        if (fstat(fileno(target_), &status) != 0) return ERR_STAT_FAILED;
    } else if (stat(target_file_.c_str(), &status) != 0) {
        if (errno != ENOENT) return ERR_STAT_FAILED;
        mode_ = fresh_mode_ ? *fresh_mode_ : 0666 & ~process_umask();
        return 0;
    }
    if (S_ISDIR(status.st_mode)) return ERR_OPEN_FAILED;
    keep_owner_ = true;
    owner_ = status.st_uid;
    group_ = status.st_gid;
    mode_ = status.st_mode & 07777;
    return 0;
}

int Rewrite::begin() {
    if (const int code = read_target_status()) return code;
    const std::string temp = rewrite_temp_name(target_file_);
    lock_ = create_locked(temp);
    if (!lock_) return ERR_OPEN_FAILED;
    temp_file_ = temp;
    // The stream writes through a descriptor of its own: closing it to learn
    // how the writes went keeps the lock.
    UniqueFd writer = open_for_writing(temp, lock_.get());
    if (writer) out_ = fdopen(writer.get(), "w");
    if (!out_) {
        discard();
        return ERR_OPEN_FAILED;
    }
    writer.release();
    return 0;
}

bool Rewrite::put(std::string_view bytes) {
    if (bytes.empty()) return true;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) return false;
    last_byte_ = bytes.back();
    return true;
}

bool Rewrite::put_line(std::string_view text) {
    if (last_byte_ != '\n' && !put("\n")) return false;
    if (!put(text)) return false;
    return last_byte_ == '\n' || put("\n");
}

void Rewrite::give(mode_t mode, std::optional<Owner> owner, std::function<void()> if_refused) {
    given_mode_ = mode;
    given_owner_ = owner;
    if_refused_ = std::move(if_refused);
}

int Rewrite::fail(const char* call, int code) {
    failed_call_ = call;
    return code;
}

// Owner before mode: a change of owner clears the set-id bits. Until both
// are given the file is its writer's only.
bool Rewrite::protect(int fd) {
    mode_t mode = given_mode_ ? *given_mode_ : mode_;
    if (hide_from_others_) mode &= ~kOthers;
    if (given_owner_) {
        if (fchown(fd, given_owner_->uid, given_owner_->gid) != 0) return refused("fchown");
    } else if (keep_owner_ && fchown(fd, owner_, group_) != 0) {
        return refused("fchown");
    }
    return fchmod(fd, mode) == 0 || refused("fchmod");
}

bool Rewrite::refused(const char* call) {
    if (!if_refused_) {
        failed_call_ = call;
        return false;
    }
    if_refused_();
    return true;
}

int Rewrite::finish(int read_error) {
    if (target_ && !(std::feof(target_) && !std::ferror(target_))) return read_error;
    // Owner and mode before the sync, so that what reaches the disk is the
    // finished file.
    const int fd = fileno(out_);
    if (std::fflush(out_) != 0) return fail("fflush", ERR_WRITE_FAILED);
    if (!protect(fd)) return ERR_WRITE_FAILED;
    if (fsync(fd) != 0) return fail("fsync", ERR_WRITE_FAILED);
    if (std::fclose(std::exchange(out_, nullptr)) != 0) return fail("fclose", ERR_WRITE_FAILED);
    finished_ = true;
    return 0;
}

int Rewrite::publish() {
    if (!finished_) return ERR_WRITE_FAILED;
    // Under the lock the name is still this file, unless something that is
    // no writer changed it: then it is not put in place.
    if (!named_status(temp_file_, lock_.get())) return fail("rename", ERR_RENAME_FAILED);
    if (rename(temp_file_.c_str(), target_file_.c_str()) != 0) {
        temp_file_.clear();  // left beside the target, as it was written
        return fail("rename", ERR_RENAME_FAILED);
    }
    temp_file_.clear();
    lock_.reset();
    sync_directory_of(target_file_);
    return 0;
}

int Rewrite::publish_new() {
    if (!finished_) return ERR_WRITE_FAILED;
    if (!named_status(temp_file_, lock_.get())) return fail("link", ERR_RENAME_FAILED);
    // link() never replaces: a file that took the name meanwhile wins.
    if (link(temp_file_.c_str(), target_file_.c_str()) != 0) {
        const int error = errno;
        discard();
        errno = error;
        return fail("link", ERR_RENAME_FAILED);
    }
    discard();
    sync_directory_of(target_file_);
    return 0;
}

int Rewrite::commit(int read_error) {
    if (const int code = finish(read_error)) return code;
    return publish();
}

}  // namespace vexa::platform
