/*
 * Helpers shared by the trust sources: the file-name rule for manifest entries, a bounded reader
 * for small regular files, and removal of one final line feed.
 */
#include "trust_internal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vexa/support/raii.hpp"

namespace vexa::trust::internal {

bool plain_file_name(std::string_view name) {
    // Bytes from 0x80 up pass, so names in UTF-8 are allowed.
    if (name.empty() || name == "." || name == ".." || name.front() == ' ' || name.back() == ' ') return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/') return false;
    }
    return true;
}

SmallFile read_small_file(const std::string& real_path, std::size_t limit) {
    SmallFile file;
    // Non-blocking, so that opening a FIFO returns at once and is then refused.
    vexa::UniqueFd fd{open(real_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    // Only ENOENT counts as missing. Every other open failure, a permission error for one, is
    // unreadable.
    if (!fd) {
        file.status = errno == ENOENT ? SmallFile::Status::missing : SmallFile::Status::unreadable;
        return file;
    }
    struct stat info {};
    // A directory or a FIFO can be opened, but it is refused here.
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        file.status = SmallFile::Status::unreadable;
        return file;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            file.status = SmallFile::Status::unreadable;
            return file;
        }
        if (got == 0) break;
        // The limit is checked before appending, so at most limit bytes are held. A file of
        // exactly limit bytes is accepted; one byte more makes it too_large and clears the text.
        if (file.text.size() + static_cast<std::size_t>(got) > limit) {
            file.status = SmallFile::Status::too_large;
            file.text.clear();
            return file;
        }
        file.text.append(buffer, static_cast<std::size_t>(got));
    }
    file.status = SmallFile::Status::read;
    return file;
}

std::string_view without_final_newline(std::string_view text) {
    // Only one line feed is removed: "ab\n\n" becomes "ab\n".
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

}  // namespace vexa::trust::internal
