// The whole-run crash loop over every point of a clean upgrade, on both
// board kinds: the updater killed at each kernel request and each dd call,
// then the upgrade started again, once to its end and once with its own
// write failing. Prints the trials that did not end as they must, and the
// median time of a restarted run (its recovery included) against a clean run
// of the same board in the same process.
//
//   bench_crash_loop [step]      every step-th point (1: all)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "crash_loop.hpp"

namespace {

using vexa::test::Board;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Returns the number of trials that failed.
int sweep(Board board, const char* name, int step) {
    const vexa::test::CleanRun clean = vexa::test::clean_run(board);
    if (clean.exit_code != 0) {
        std::printf("%s: the clean run ended with %d\n", name, clean.exit_code);
        return 1;
    }
    const std::string write_fault =
        board == Board::kRedBoot ? "write mtd3 1\nwrite mtd3 2\nwrite mtd3 3\n" : vexa::test::kKernelDdFails;
    int failed = 0;
    int trials = 0;
    std::vector<double> restarts;
    for (const std::string& kill : vexa::test::kill_points(clean, step)) {
        for (const bool all_new : {true, false}) {
            const auto trial = vexa::test::kill_then_restart(board, kill, all_new ? "" : write_fault);
            ++trials;
            if (all_new) restarts.push_back(trial.second_seconds);
            const std::string fault = vexa::test::trial_fault(trial, clean, all_new);
            if (fault.empty()) continue;
            ++failed;
            std::string point = kill;
            point.pop_back();
            std::printf("%s: %s, %s: %s\n", name, point.c_str(), all_new ? "restarted" : "restarted, write failing",
                        fault.c_str());
        }
    }
    const double clean_median = clean.seconds;
    std::printf("%s: %d requests and %d dd calls, %d trials, %d failed; a restarted run takes %.2fx a clean run\n",
                name, clean.requests, clean.dd_calls, trials, failed,
                clean_median > 0 ? median(restarts) / clean_median : 0.0);
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    const int step = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const int failed = sweep(Board::kRedBoot, "RedBoot", step) + sweep(Board::kSingleDevice, "single device", step);
    return failed == 0 ? 0 : 1;
}
