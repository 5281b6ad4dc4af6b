/*
 * Appends each request as one line to requests.log under the root, only when simulated, restores
 * errno afterwards so a caller's failure code survives, then calls flash_sim::count_request once
 * the line is written.
 */
#include "vexa/platform/platform.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "flash_sim.hpp"

namespace vexa::platform {

void log_request(std::string_view line) {
    if (!simulated()) return;
    const int saved_errno = errno;
    const int fd = open(path("/sys/vexa/requests.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        std::string text(line);
        text += '\n';
        [[maybe_unused]] ssize_t written = write(fd, text.data(), text.size());
        close(fd);
    }
    errno = saved_errno;
    flash_sim::count_request();  // a kill at this request comes after its line
}

}  // namespace vexa::platform
