// Settings file writers killed at random moments, a few thousand times: how
// many kills caught a write half-way (a temporary file left), how many left a
// cut, empty or stray file (must be 0), and the run time.
// Usage: bench_crash_rewrite [trials [longest delay before the kill, ms]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "crash_trial.hpp"

int main(int argc, char** argv) {
    const int trials = argc > 1 ? std::atoi(argv[1]) : 3000;
    const std::chrono::milliseconds max_delay(argc > 2 ? std::atoi(argv[2]) : 15);
    vexa::test::prefer_memory_temp_dir();
    vexa::test::TempRoot root;
    vexa::test::CrashTrial trial(root);
    std::mt19937 random(std::random_device{}());
    int caught = 0;
    int faulty = 0;
    int most = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < trials; ++i) {
        const auto outcome = trial.run(random, max_delay);
        caught += outcome.leftovers > 0;
        most = std::max(most, outcome.leftovers);
        if (!outcome.faults.empty()) {
            ++faulty;
            for (const auto& fault : outcome.faults) std::printf("trial %d: %s\n", i, fault.c_str());
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("trials %d, caught half-way %d, most temporary files at once %d (of 3 files), faulty %d, %.1f s\n",
                trials, caught, most, faulty, seconds);
    return faulty == 0 ? 0 : 1;
}
