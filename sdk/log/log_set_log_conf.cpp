#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "log/event_log_internal.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/log.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

namespace {

struct ConfLine {
    const char* key;
    const char* file;  // null: a size line
};

constexpr ConfLine kDefaults[] = {
    {"syslogfile", "/var/log/vexasys.log"},      {"syslogfilesize_MAX", nullptr},
    {"manlogfile", "/var/log/vexaman1.log"},     {"manlogfilesize_MAX", nullptr},
    {"connlogfile", "/var/log/vexaconn.log"},    {"connlogfilesize_MAX", nullptr},
    {"bkplogfile", "/var/log/vexabackup.log"},   {"bkplogfilesize_MAX", nullptr},
    {"copylogfile", "/var/log/vexacopy.log"},    {"copylogfilesize_MAX", nullptr},
    {"netbkplogfile", "/var/log/vexanetbkp.log"}, {"netbkplogfilesize_MAX", nullptr},
    {"surlogfile", "/var/log/vexasur.log"},      {"surlogfilesize_MAX", nullptr},
};

bool write_defaults(FILE* out) {
    for (const ConfLine& line : kDefaults) {
        const int written = line.file ? std::fprintf(out, "%s\t=\t\"%s\"\n", line.key, line.file)
                                      : std::fprintf(out, "%s\t=\t\"%d\"\n", line.key, vexa::eventlog::kDefaultMaxSize);
        if (written < 0) return false;
    }
    return std::fflush(out) == 0 && fsync(fileno(out)) == 0;
}

// The file is written beside its final name and renamed over it, so a reader
// never finds it half-written; an existing file's owner and mode are kept.
int write_conf() {
    const std::string conf = vexa::platform::path(SZF_VEXA_LOG_CONF);
    std::string temp = conf + ".XXXXXX";
    vexa::UniqueFd fd{mkostemp(temp.data(), O_CLOEXEC)};
    if (!fd) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    struct stat old {};
    if (stat(conf.c_str(), &old) == 0) {
        [[maybe_unused]] const int owned = fchown(fd.get(), old.st_uid, old.st_gid);
        fchmod(fd.get(), old.st_mode & 07777);
    } else {
        fchmod(fd.get(), 0644);
    }
    vexa::UniqueFile out{fdopen(fd.release(), "w")};
    if (!out) {
        unlink(temp.c_str());
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    const bool written = write_defaults(out.get());
    if (std::fclose(out.release()) != 0 || !written || rename(temp.c_str(), conf.c_str()) != 0) {
        unlink(temp.c_str());
        VLIB_ERR(ERR_WRITE_FAILED);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VLIBLogSetLogConf(void) {
    return vexa::guarded(-1, [&] { return write_conf(); });
}
