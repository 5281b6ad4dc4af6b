// Writers of settings files killed at random moments never leave a cut or
// empty file, and never more than one temporary file beside a file.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "crash_trial.hpp"

namespace {

using vexa::test::CrashTrial;

TEST(CrashRewrite, KilledWritersLeaveWholeFilesAndOneTemporaryFileAtMost) {
    constexpr int kTrials = 300;
    vexa::test::prefer_memory_temp_dir();
    vexa::test::TempRoot root;
    CrashTrial trial(root);
    std::mt19937 random(20261216);
    int leftovers = 0;
    for (int i = 0; i < kTrials; ++i) {
        SCOPED_TRACE(i);
        const CrashTrial::Outcome outcome = trial.run(random, std::chrono::milliseconds(15));
        for (const std::string& fault : outcome.faults) ADD_FAILURE() << fault;
        if (!outcome.faults.empty()) break;
        leftovers += outcome.leftovers > 0;
    }
    // Kills that caught a write half-way, left for the next writer to clear.
    EXPECT_GT(leftovers, 0);
}

}  // namespace
