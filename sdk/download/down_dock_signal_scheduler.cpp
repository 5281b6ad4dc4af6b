#include <cerrno>
#include <csignal>
#include <cstring>

#include "vexa/download.h"
#include "vexa/kvfile.h"
#include "svcconf/svcconf_internal.hpp"
#include "vexa_private.h"

namespace {

int signal_scheduler(int signal_number) {
    // Without the service no scheduler runs; a pid file left behind would
    // only name some other process by now.
    if (VLIBFileCheckKeyValue(SZF_VEXA_INFO_DEFAULT, SZK_SUPPORT_DOWNLOAD, "yes") != 1) return 0;

    const vexa::svcconf::PidFile file = vexa::svcconf::read_pid_file(SZF_DOWNLOAD_SCHEDULER_PID);
    using State = vexa::svcconf::PidFile::State;
    if (file.state == State::missing) return 0;
    if (file.state == State::open_failed) {
        VLIBSyslog(LOG_ERR, "%s (%d) Failed to open scheduler pid. %s (%d)", "VEXADownDockSignalScheduler",
                   __LINE__, std::strerror(file.error), file.error);
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    if (file.state == State::read_failed) {
        VLIB_ERR(ERR_READ_FAILED);
        return -1;
    }
    // Never pid 1 (init) nor 0 or a negative number, which would signal a
    // whole process group.
    const pid_t pid = file.pid;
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
