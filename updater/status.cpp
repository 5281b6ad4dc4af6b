/*
 * Records the update for the web pages and runs the flash steps' commands. Log lines get a
 * local-time stamp, and progress and message lines go through UPDTWriteStatusFile, which writes
 * from the file's start under an exclusive flock. Both command runners share report_command, so
 * each returns 0 only for a zero exit status.
 */
#include "status.hpp"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include "vexa/support/raii.hpp"
#include "vexa/support/shown.hpp"
#include "vexa/file.h"
#include "vexa/kvfile.h"
#include "vexa/log.h"
#include "vexa/platform/platform.hpp"
#include "vexa/platform/process.hpp"
#include "vexa/syslog.h"

namespace {

constexpr long long kUpdateLogLimit = 10000;
constexpr int kStatusLockRetries = 20;
constexpr useconds_t kStatusLockPause = 337;

// Tries once without blocking; with retry set it tries 20 more times, 337 microseconds apart, so a
// writer that holds the lock for more than about 6.7 ms makes it give up.
bool lock_status_file(int fd, int retry) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (!retry) return false;
    for (int attempt = 0; attempt < kStatusLockRetries; ++attempt) {
        usleep(kStatusLockPause);
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    }
    return false;
}

// Failing to start the command (-1) and a nonzero exit status are logged alike, and both return
// -1.
int report_command(const char* shown, int wait_status) {
    const int status = vexa::platform::exit_code(wait_status);
    if (wait_status == -1) {
        VLIBSyslog(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", "UPDTExecute", 323, shown, -1);
        return -1;
    }
    if (status == 0) return 0;
    VLIBSyslog(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", "UPDTExecute", 330, shown, status);
    return -1;
}

}  // namespace

void UPDTLog(const char* message) {
    if (!message) return;
    char stamp[64] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    // A name in the message (a patch directory, a volume, a FIS entry) may
    // hold control bytes: they are escaped so one entry stays one line.
    const std::string line = std::string(stamp) + "\t" + vexa::shown(message);
    VLIBErrorLogSet(kUpdateLogPath, line.c_str());
}

// The whole log is dropped, not its oldest lines: at 10001 bytes it is emptied, and at 10000 it is
// kept.
void UPDTLogTrim() {
    struct stat info {};
    if (stat(vexa::platform::path(kUpdateLogPath).c_str(), &info) != 0) return;
    if (static_cast<long long>(info.st_size) > kUpdateLogLimit) VLIBFileEmpty(kUpdateLogPath);
}

int UPDTWriteStatusFile(const char* path, const char* text, int retry) {
    const std::string file = vexa::platform::path(path);
    // Opened with r+ first so an existing file is not truncated before the lock is held; w only
    // creates a missing one. Results are -1 when the open fails, -2 when the lock is not got, and
    // -3 when the write or flush fails.
    vexa::UniqueFile stream{std::fopen(file.c_str(), "r+e")};
    if (!stream) stream.reset(std::fopen(file.c_str(), "we"));
    if (!stream) return -1;
    const int fd = fileno(stream.get());
    if (!lock_status_file(fd, retry)) return -2;
    // Flushed while the lock is held: the text never reaches the file unlocked.
    const bool written = std::fputs(text, stream.get()) >= 0 && std::fflush(stream.get()) == 0;
    flock(fd, LOCK_UN);
    return written ? 0 : -3;
}

// The flash stage reports after every buffer it copies; the line is written
// only when its text changes, so the file reads the same with far fewer writes.
int UPDTSetProgress(char stage, int value) {
    static std::string last_file;
    static std::string last_line;
    char line[16];
    // The spaces cover what is left of a longer earlier line, since the file is written from its
    // start and never truncated: "P:100:" followed by "P:5:" would otherwise read "P:5:0:".
    std::snprintf(line, sizeof line, "%c:%d:      ", stage, value);
    const std::string file = vexa::platform::path(kProgressPath);
    if (file == last_file && line == last_line) return 0;
    const int result = UPDTWriteStatusFile(kProgressPath, line, 1);
    if (result == 0) {
        last_file = file;
        last_line = line;
    } else {
        // A failed write clears the cache, so the same line asked for again is retried rather than
        // skipped.
        last_file.clear();
    }
    return result;
}

int UPDTSetMessage(const char* key, const char* value) {
    char line[1024];
    std::snprintf(line, sizeof line, "%s=\"%s\"", key, value);
    return UPDTWriteStatusFile(kMessagePath, line, 1);
}

int UPDTExecute(const char* command) {
    if (!command) return -1;
    return report_command(command, vexa::platform::run_shell(command));
}

int UPDTExecuteArgv(const std::vector<std::string>& argv, const std::string& shown) {
    if (argv.empty()) return -1;
    return report_command(shown.c_str(), vexa::platform::run(argv));
}

void UPDTSetExtraMessage(const char* text) {
    VLIBFileSetKeyValue(kMessagePath, "extramsg", text, "%s=\"%s\"\n");
}
