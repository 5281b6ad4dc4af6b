#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vexa/download.h"
#include "vexa/kvfile.h"
#include "vexa/platform/platform.hpp"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

namespace {

// The process id a pid file names: decimal digits, white space around them
// allowed. 0 for anything else, so that a damaged file signals nobody.
pid_t parse_pid(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
    if (*text < '0' || *text > '9') return 0;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || value > INT_MAX) return 0;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
    if (*end != '\0') return 0;
    return static_cast<pid_t>(value);
}

int signal_scheduler(int signal_number) {
    // Without the service no scheduler runs; a pid file left behind would
    // only name some other process by now.
    if (VLIBFileCheckKeyValue(SZF_VEXA_INFO_DEFAULT, SZK_SUPPORT_DOWNLOAD, "yes") != 1) return 0;

    vexa::UniqueFd fd{open(vexa::platform::path(SZF_DOWNLOAD_SCHEDULER_PID).c_str(), O_RDONLY | O_CLOEXEC)};
    if (!fd) {
        if (errno == ENOENT) return 0;
        const int error = errno;
        VLIBSyslog(LOG_ERR, "%s (%d) Failed to open scheduler pid. %s (%d)", "VEXADownDockSignalScheduler",
                   __LINE__, std::strerror(error), error);
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    char text[1024] = {};
    ssize_t length = 0;
    do {
        length = read(fd.get(), text, sizeof text - 1);
    } while (length < 0 && errno == EINTR);
    if (length <= 0) {
        VLIB_ERR(ERR_READ_FAILED);
        return -1;
    }
    text[length] = '\0';

    // Never pid 1 (init) nor 0 or a negative number, which would signal a
    // whole process group.
    const pid_t pid = parse_pid(text);
    if (pid <= 1) return 0;
    if (kill(pid, signal_number) != 0 && errno != ESRCH) {
        const int error = errno;
        VLIBSyslog(LOG_ERR, "%s (%d) Failed to send HUP to scheduler, reason=%s(%d)", "VEXADownDockSignalScheduler",
                   __LINE__, std::strerror(error), error);
        VLIB_ERR(ERR_OPERATION_FAILED);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXADownDockSignalScheduler(int iSignal) {
    return vexa::guarded(-1, [&] { return signal_scheduler(iSignal); });
}
