// Opens up the photo album's thumbnail folders ("@eaDir") to the album's
// services, which older firmware left writable by root only.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "vexa/support/raii.hpp"
#include "migration.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/syslog.h"

namespace {

constexpr const char* kPhotoShare = "/var/services/photo/";
constexpr const char* kThumbnailFolder = "@eaDir";
constexpr mode_t kOpenMode = 0777;

// Each level of the walk holds one descriptor open; an album nested deeper
// than this (or a loop of bind mounts) is left as it is, and the log says where.
constexpr int kMaxDepth = 48;

bool too_deep(int depth, const std::string& where) {
    if (depth < kMaxDepth) return false;
    VLIBSyslog(LOG_ERR, "%s(%d): [%s] lies more than %d folders deep; left as it is", "UPDTFixPhotoFolderPermissions",
               __LINE__, where.c_str(), kMaxDepth);
    return true;
}

// The names in a folder, without "." and "..". The folder's descriptor stays
// the caller's.
std::vector<std::string> entry_names(int dir_fd) {
    std::vector<std::string> names;
    const int own_fd = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (own_fd < 0) return names;
    DIR* dir = fdopendir(own_fd);
    if (!dir) {
        close(own_fd);
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

// Opens a folder below dir_fd without following a symbolic link to it.
vexa::UniqueFd open_folder(int dir_fd, const std::string& name) {
    return vexa::UniqueFd(openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Gives the folder and everything below it the open mode. Symbolic links are
// neither changed nor followed; every change goes through a descriptor, so an
// entry swapped for a link meanwhile is left alone.
void open_up(int dir_fd, int depth, const std::string& where) {
    static_cast<void>(fchmod(dir_fd, kOpenMode));  // best effort, like every change of this step
    for (const std::string& name : entry_names(dir_fd)) {
        struct stat info {};
        if (fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            const std::string below = where + "/" + name;
            if (too_deep(depth + 1, below)) continue;
            if (const vexa::UniqueFd child = open_folder(dir_fd, name)) open_up(child.get(), depth + 1, below);
        } else if (S_ISREG(info.st_mode)) {
            const vexa::UniqueFd file(
                openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            struct stat opened {};
            if (file && fstat(file.get(), &opened) == 0 && S_ISREG(opened.st_mode)) {
                static_cast<void>(fchmod(file.get(), kOpenMode));
            }
        }
    }
}

// Looks for thumbnail folders at every level below dir_fd.
void find_thumbnail_folders(int dir_fd, int depth, const std::string& where) {
    for (const std::string& name : entry_names(dir_fd)) {
        const std::string below = where + "/" + name;
        if (too_deep(depth + 1, below)) continue;
        const vexa::UniqueFd child = open_folder(dir_fd, name);
        if (!child) continue;  // not a folder, or a link to one
        if (name == kThumbnailFolder) {
            open_up(child.get(), depth + 1, below);
        } else {
            find_thumbnail_folders(child.get(), depth + 1, below);
        }
    }
}

}  // namespace

void UPDTFixPhotoFolderPermissions() {
    // The share itself may be a link to the volume's folder: the trailing "/" follows it.
    const vexa::UniqueFd share(open(vexa::platform::path(kPhotoShare).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (share) find_thumbnail_folders(share.get(), 0, "/var/services/photo");
}
