// The whole-run crash loop: the updater killed at one point of a clean
// upgrade (a kernel request, as the simulated flash's request log counts
// them, or a call of dd), then the upgrade started again on the same
// appliance. Shared by the end-to-end tests (a sample of the points) and
// bench_crash_loop (all of them).
#ifndef VEXA_TESTS_CRASH_LOOP_HPP
#define VEXA_TESTS_CRASH_LOOP_HPP

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "upgrade_run.hpp"

namespace vexa::test {

// Not a fault line: the second run's dd of the new kernel fails (the
// single-device board writes its images with dd, and no request of its own
// tells them apart).
inline constexpr const char* kKernelDdFails = "kernel dd fails";

struct CleanRun {
    Flash start;
    Flash updated;
    int exit_code = -1;
    int requests = 0;
    int dd_calls = 0;
    double seconds = 0;
};

inline double seconds_of(const std::function<void()>& work) {
    const auto begin = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// A run without a kill; with faults, the points of a run that fails and rolls back.
inline CleanRun clean_run(Board board, const std::string& faults = "") {
    UpgradeRoot root(board);
    root.set_faults(faults);
    CleanRun made;
    made.start = root.flash();
    root.clear_requests();
    made.seconds = seconds_of([&] { made.exit_code = root.run(); });
    made.updated = root.flash();
    made.requests = static_cast<int>(root.requests().size());
    made.dd_calls = std::atoi(root.read("/sys/vexa/dd.calls").c_str());
    return made;
}

// Every step-th point from 1, and the last: "kill N" for the requests, then
// "kill dd K" for the dd calls.
inline std::vector<std::string> kill_points(const CleanRun& clean, int step) {
    std::vector<std::string> points;
    const auto add = [&](int count, const std::string& prefix) {
        for (int n = 1; n <= count; n += step) points.push_back(prefix + std::to_string(n) + "\n");
        if (count > 0 && (count - 1) % step != 0) points.push_back(prefix + std::to_string(count) + "\n");
    };
    add(clean.requests, "kill ");
    add(clean.dd_calls, "kill dd ");
    return points;
}

inline void fail_kernel_dd(const UpgradeRoot& root) {
    std::filesystem::rename(root.path("/bin/dd"), root.path("/bin/dd-device"));
    root.write("/bin/dd",
               "#!/bin/sh\n"
               "case \"$1\" in *'/upd@te/zImage') echo 'dd: write error' >&2; exit 1 ;; esac\n"
               "exec \"$(dirname \"$0\")/dd-device\" \"$@\"\n",
               0755);
}

struct Trial {
    int first = 0;
    bool first_completed = false;  // killed only after it logged the upgrade as complete
    int second = 0;
    double second_seconds = 0;
    Flash flash;
    std::string log;
};

// first_faults: the kill, and any fault the first run meets before it.
inline Trial kill_then_restart(Board board, const std::string& first_faults, const std::string& second_faults) {
    UpgradeRoot root(board);
    root.set_faults(first_faults);
    Trial trial;
    trial.first = root.run();
    trial.first_completed = root.read("/var/log/vexaupdate.log").find("Congratulation") != std::string::npos;
    std::filesystem::remove(root.path("/sys/vexa/dd.calls"));
    if (second_faults == kKernelDdFails) {
        root.set_faults("");
        fail_kernel_dd(root);
    } else {
        root.set_faults(second_faults);
    }
    trial.second_seconds = seconds_of([&] { trial.second = root.run(); });
    trial.flash = root.flash();
    trial.log = root.read("/var/log/vexaupdate.log");
    return trial;
}

// Empty when the trial ended as it must: killed, then all new (exit 0), or,
// with a failing write, the flash as the second run found it: as before the
// first run, or all new when the first was killed only after it completed.
inline std::string trial_fault(const Trial& trial, const CleanRun& clean, bool all_new) {
    if (trial.first != -1) return "the first run was not killed";
    if (all_new) {
        if (trial.second != 0) return "the second run ended with " + std::to_string(trial.second);
        if (trial.flash != clean.updated) return "the second run did not leave every new image";
        return {};
    }
    if (trial.second == 0) return "the second run ended 0 despite the failing write";
    if (trial.flash != (trial.first_completed ? clean.updated : clean.start)) {
        return "the flash differs from before the second run began";
    }
    return {};
}

}  // namespace vexa::test

#endif
