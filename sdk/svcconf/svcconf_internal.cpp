#include "svcconf/svcconf_internal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "vexa/support/raii.hpp"

namespace vexa::svcconf {

bool has_control_byte(const char* text) {
    if (!text) return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x20) return true;
    }
    return false;
}

Created create_exclusive(const std::string& file, std::string_view content, const NewFile& how) {
    std::vector<char> name(file.begin(), file.end());
    for (const char c : std::string_view(".XXXXXX")) name.push_back(c);
    name.push_back('\0');
    UniqueFd fd{mkostemp(name.data(), O_CLOEXEC)};
    if (!fd) return Created::failed_open;
    const std::string temp(name.data());

    bool ok = true;
    // Owner before mode (a change of owner clears set-id bits), both before a
    // byte is written, so the content is never readable by anyone else.
    if (how.set_owner && fchown(fd.get(), how.uid, how.gid) != 0) ok = false;
    if (ok && fchmod(fd.get(), how.mode) != 0) ok = false;
    for (size_t done = 0; ok && done < content.size();) {
        const ssize_t n = write(fd.get(), content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    if (ok && fsync(fd.get()) != 0) ok = false;
    if (fd.close() != 0) ok = false;
    if (!ok) {
        unlink(temp.c_str());
        return Created::failed_write;
    }
    // link() never replaces: a file that appeared meanwhile wins.
    const int linked = link(temp.c_str(), file.c_str());
    const int link_errno = errno;
    unlink(temp.c_str());
    if (linked == 0) return Created::done;
    return link_errno == EEXIST ? Created::exists : Created::failed_open;
}

}  // namespace vexa::svcconf
