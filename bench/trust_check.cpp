// The whole run of the built updater on a 64 MiB kernel with the patch check
// (a manifest signed by a key the appliance trusts: every file of the patch
// hashed once, the signature verified) against the same run without it (a
// patch of the older kind on an appliance without keys), in the same rounds.
// The check should add at most 15% to the run.
//
//   bench_trust_check [rounds]      prints each time and the median ratio
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vexa/platform/flash_layout.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kBlock = 0x10000;
constexpr std::uint32_t kImageBytes = 64u << 20;

// The standard board with a kernel partition that takes the 64 MiB image (as
// bench_flash_stage lays it out).
vexa::platform::FlashLayout big_kernel_layout() {
    std::vector<vexa::platform::FlashPartitionLayout> parts = {
        {"RedBoot", 0, 4 * kBlock, 0x3A448},   {"zImage", 0, 1040 * kBlock, 0xC5EDA},
        {"rd.gz", 0, 24 * kBlock, 0x11A3C0},   {"AllLib.tgz", 0, 16 * kBlock, 0xB2F10},
        {"vendor", 0, kBlock, kBlock},         {"vexacfg", 0, kBlock, 0x8000},
        {"RedBoot Config", 0, kBlock, 0x1000}, {"FIS Directory", 0, kBlock, 8 * 256}};
    std::uint32_t at = 0x50000000;
    for (auto& p : parts) {
        p.flash_base = at;
        at += p.size;
    }
    return {kBlock, parts, 7, 0};
}

// Runs a program with its output discarded; the environment gets `env` on top.
int run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_pattern(const std::string& file, std::uint32_t bytes) {
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(1 << 20);
    unsigned state = 12345;
    for (std::uint32_t done = 0; done < bytes; done += static_cast<std::uint32_t>(block.size())) {
        for (auto& b : block) b = static_cast<char>(((state = state * 1103515245u + 12345u) >> 16) % 0xFF);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

struct Keys {
    std::string secret;
    std::string public_key;
};

// A fresh appliance with the big kernel partition and a patch carrying a
// 64 MiB kernel: signed, on an appliance that trusts the key, or of the older
// kind on one without keys.
bool prepare(const std::string& root, const std::string& image, const Keys* keys) {
    fs::remove_all(root);
    std::vector<std::string> create = {VEXA_SIM_BUILT, "create", root, "--board", "standard", "--build", "900"};
    std::vector<std::string> patch = {VEXA_SIM_BUILT, "patch", root, "--build", "950", "--image", "zImage=" + image};
    if (keys != nullptr) {
        create.insert(create.end(), {"--trust", keys->public_key});
        patch.insert(patch.end(), {"--key", keys->secret});
    }
    if (run(create) != 0) return false;
    setenv("VEXA_ROOT", root.c_str(), 1);
    if (vexa::platform::create_simulated_flash(big_kernel_layout()) != 0) return false;
    return run(patch) == 0;
}

// One whole run as the web pages start it; exits when the run failed or did
// (or did not) check the manifest against what was asked.
double time_run(const std::string& root, bool checked) {
    const std::string program = root + "/volume1/upd@te/updater";
    const auto start = Clock::now();
    const int code = run({program}, {"VEXA_ROOT=" + root, "VEXA_SYSLOG=" + root + "/syslog"});
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const bool saw_check =
        slurp(root + "/var/log/vexaupdate.log").find("manifest was checked") !=
        std::string::npos;
    if (code != 0 || saw_check != checked) {
        std::fprintf(stderr, "the run %s ended with %d%s; see %s/syslog\n", checked ? "with the check" : "without it",
                     code, saw_check != checked ? " (the check did not run as asked)" : "", root.c_str());
        std::exit(1);
    }
    return took;
}

double timed_round(const std::string& root, const std::string& image, const Keys* keys) {
    if (!prepare(root, image, keys)) {
        std::fprintf(stderr, "cannot lay out the simulated appliance in %s\n", root.c_str());
        std::exit(1);
    }
    const double took = time_run(root, keys != nullptr);
    fs::remove_all(root);
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string work = fs::temp_directory_path() / ("vexa-bench-trust-" + std::to_string(getpid()));
    fs::create_directories(work);
    const std::string image = work + "/zImage.new";
    write_pattern(image, kImageBytes);
    const Keys keys{work + "/maker.sec", work + "/maker.pub"};
    if (run({VEXA_PATCH_BUILT, "keygen", keys.secret, keys.public_key}) != 0) {
        std::fprintf(stderr, "cannot make a key pair\n");
        return 1;
    }
    const std::string root = work + "/root";

    std::vector<double> ratios;
    for (int round = 1; round <= rounds; ++round) {
        // Every other round starts with the checked run, so that neither
        // side always finds the caches the other one left.
        double with_check = 0, without = 0;
        if (round % 2 == 1) {
            with_check = timed_round(root, image, &keys);
            without = timed_round(root, image, nullptr);
        } else {
            without = timed_round(root, image, nullptr);
            with_check = timed_round(root, image, &keys);
        }
        ratios.push_back(with_check / without);
        std::printf("round %d: run with the check %.3f s, without %.3f s, ratio %.3f\n", round, with_check, without,
                    ratios.back());
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("median ratio (with the check / without): %.3f\n", ratios[ratios.size() / 2]);
    fs::remove_all(work);
    return 0;
}
