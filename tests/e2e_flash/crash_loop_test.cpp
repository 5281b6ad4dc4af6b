// The updater killed at a point of a clean upgrade, then the upgrade started
// again: the second run must end with every new image in place, or, when its
// own write fails, with the flash exactly as it found it. The suite takes
// every third point; bench_crash_loop sweeps them all.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "crash_loop.hpp"

namespace {

using vexa::test::Board;
using vexa::test::CleanRun;

const CleanRun& clean(Board board) {
    static std::map<Board, CleanRun> runs;
    if (const auto found = runs.find(board); found != runs.end()) return found->second;
    return runs.emplace(board, vexa::test::clean_run(board)).first->second;
}

void sweep(Board board, const std::string& second_faults, bool all_new) {
    const CleanRun& reference = clean(board);
    ASSERT_EQ(reference.exit_code, 0);
    ASSERT_GT(reference.requests, 0);
    for (const std::string& kill : vexa::test::kill_points(reference, 3)) {
        SCOPED_TRACE(kill);
        const auto trial = vexa::test::kill_then_restart(board, kill, second_faults);
        EXPECT_EQ(vexa::test::trial_fault(trial, reference, all_new), "") << trial.log;
    }
}

TEST(CrashLoop, RedBootKilledAnywhereTheNextRunEndsAllNew) { sweep(Board::kRedBoot, "", true); }

TEST(CrashLoop, RedBootKilledAnywhereAndTheNextWriteFailingEndsAsBefore) {
    sweep(Board::kRedBoot, "write mtd3 1\nwrite mtd3 2\nwrite mtd3 3\n", false);
}

TEST(CrashLoop, SingleDeviceKilledAnywhereTheNextRunEndsAllNew) { sweep(Board::kSingleDevice, "", true); }

TEST(CrashLoop, SingleDeviceKilledAnywhereAndTheNextWriteFailingEndsAsBefore) {
    sweep(Board::kSingleDevice, vexa::test::kKernelDdFails, false);
}

// The first run's write fails and it is killed somewhere in what follows,
// its roll-back included: the next run ends all new.
TEST(CrashLoop, RedBootKilledInTheRollBackTheNextRunEndsAllNew) {
    const std::string write_fails = "write mtd3 1\nwrite mtd3 2\nwrite mtd3 3\n";
    const CleanRun failing = vexa::test::clean_run(Board::kRedBoot, write_fails);
    ASSERT_EQ(failing.exit_code, 20);
    const CleanRun& reference = clean(Board::kRedBoot);
    for (int n = reference.requests / 2; n <= failing.requests; n += 3) {
        const std::string kill = "kill " + std::to_string(n) + "\n";
        SCOPED_TRACE(kill);
        const auto trial = vexa::test::kill_then_restart(Board::kRedBoot, write_fails + kill, "");
        EXPECT_EQ(vexa::test::trial_fault(trial, reference, true), "") << trial.log;
    }
}

}  // namespace
