// A simulated root with a crontab, records built in one line, and a stand-in
// cron daemon the tests can watch for its hang-up signal.
#ifndef VEXA_TESTS_SCHEDULE_FIXTURE_HPP
#define VEXA_TESTS_SCHEDULE_FIXTURE_HPP

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "temp_root.hpp"
#include "vexa/error.h"
#include "vexa/schedule.h"

namespace vexa::test {

constexpr const char* kLocalBackup = "/usr/vexa/bin/vexalocalbkp";

// The other jobs of the appliance's crontab, which every edit must keep.
constexpr const char* kCrontabHead =
    "# system crontab\n"
    "0\t0\t*\t*\t*\troot\t/usr/vexa/bin/vexalogrotate\n";

inline VEXASCHEDULE schedule(int weekdays, int hour, int interval, int last_hour, int minute,
                             const char* command = kLocalBackup) {
    VEXASCHEDULE s{};
    s.weekdays = weekdays;
    s.hour = hour;
    s.interval = interval;
    s.lastHour = last_hour;
    s.minute = minute;
    std::strncpy(s.szCommand, command, sizeof s.szCommand - 1);
    return s;
}

// A child that waits to be signalled; killed and reaped by the destructor
// if it still runs.
class CronDaemon {
public:
    CronDaemon() {
        pid_ = fork();
        if (pid_ == 0) {
            for (;;) pause();
        }
    }
    ~CronDaemon() {
        if (!reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    CronDaemon(const CronDaemon&) = delete;
    CronDaemon& operator=(const CronDaemon&) = delete;

    pid_t pid() const { return pid_; }
    // The signal that ended the child within `wait_ms`, or 0 if it still runs.
    int ended_by(int wait_ms = 1000) {
        for (int waited = 0; waited <= wait_ms; waited += 10) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
            }
            usleep(10000);
        }
        return 0;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

class ScheduleTest : public testing::Test {
protected:
    void SetUp() override { crontab(kCrontabHead); }
    void crontab(const std::string& content) const { root.write(SZF_CRONTAB, content); }
    std::string crontab() const { return root.read(SZF_CRONTAB); }
    bool logged(const std::string& text) const { return root.syslog().find(text) != std::string::npos; }

    TempRoot root;
};

}  // namespace vexa::test

#endif
