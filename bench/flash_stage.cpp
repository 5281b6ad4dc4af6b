// The flash stage of a 64 MiB kernel image on the simulated flash (the patch
// plan, the backup of every partition, erase, write, verify), run through the
// updater's own stage functions, against dd and cmp doing the same reads and
// writes in the same run.
//
//   bench_flash_stage [rounds]      prints each time and the median ratio
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "context.hpp"
#include "flash.hpp"
#include "msys.hpp"
#include "patch_dir.hpp"
#include "plan.hpp"
#include "preflash.hpp"
#include "vexa/platform/flash_layout.hpp"
#include "vexa/mtd.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// One flash block of 64 KiB; every partition size in big_kernel_layout is a whole number of these
// blocks.
constexpr std::uint32_t kBlock = 0x10000;
// 64 MiB is 1024 blocks, so it fits the 1040-block zImage partition with 16 blocks (1 MiB) to
// spare.
constexpr std::uint32_t kImageBytes = 64u << 20;

vexa::platform::FlashLayout big_kernel_layout() {
    const std::uint32_t base = 0x50000000;
    std::vector<vexa::platform::FlashPartitionLayout> parts = {
        {"RedBoot", 0, 4 * kBlock, 0x3A448},        {"zImage", 0, 1040 * kBlock, 0xC5EDA},
        {"rd.gz", 0, 24 * kBlock, 0x11A3C0},        {"AllLib.tgz", 0, 16 * kBlock, 0xB2F10},
        {"vendor", 0, kBlock, kBlock},              {"vexacfg", 0, kBlock, 0x8000},
        {"RedBoot Config", 0, kBlock, 0x1000},      {"FIS Directory", 0, kBlock, 8 * 256}};
    // Partitions are placed back to back from the base: RedBoot at 0x50000000, zImage at
    // 0x50040000 (4 blocks on), and so on.
    std::uint32_t at = base;
    for (auto& p : parts) {
        p.flash_base = at;
        at += p.size;
    }
    return {kBlock, parts, 7, 0};
}

// Discards the child's output and returns its exit code: 126 when the redirect fails, 127 when
// exec fails, -1 when it did not exit normally. The env strings are added with putenv in the child
// only, and execvp searches PATH so that "dd" and "cmp" resolve.
int run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    // Flushed before the fork so that text buffered in the parent is not written a second time by
    // the child.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A fresh appliance with the big kernel partition and a patch carrying a 64 MiB kernel.
bool prepare(const std::string& root, const std::string& image) {
    // Each round starts from an empty root, so no flash or patch left by an earlier round is
    // reused.
    fs::remove_all(root);
    if (run({VEXA_SIM_BUILT, "create", root, "--board", "standard", "--build", "900"}) != 0) return false;
    setenv("VEXA_ROOT", root.c_str(), 1);
    if (vexa::platform::create_simulated_flash(big_kernel_layout()) != 0) return false;
    return run({VEXA_SIM_BUILT, "patch", root, "--build", "950", "--image", "zImage=" + image}) == 0;
}

// Runs the init, backup and patch stages in that order; && stops at the first nonzero result, and
// any failure ends the process. The working directory moves into the patch folder and is not
// restored.
double time_flash_stage(const std::string& root) {
    const std::string patch = root + "/volume1/upd@te";
    UPDTCONTEXT ctx;
    std::snprintf(ctx.szPatchDir, sizeof ctx.szPatchDir, "%s", "/volume1/upd@te");
    std::snprintf(ctx.szDevMtdPartition, sizeof ctx.szDevMtdPartition, "%s", "/dev/mtd7");
    if (chdir(patch.c_str()) != 0) std::exit(1);
    UPDTSelectBoardTables(ctx, 0);
    int bytes = 0;
    // The first call, with no buffer, returns the entry count and the bytes it needs. The second
    // fills the vector and must report the same count.
    const int count = VEXAMTDGetPartitionInfo(ctx.szDevMtdPartition, nullptr, 0, &bytes);
    std::vector<VEXAFISENTRY> fis(static_cast<std::size_t>(count > 0 ? count : 1));
    if (count <= 0 || VEXAMTDGetPartitionInfo(ctx.szDevMtdPartition, fis.data(), bytes, &bytes) != count) std::exit(1);

    // The clock starts only after the partition table is read, so just the three stages are timed.
    const auto start = Clock::now();
    const bool written = UPDTInitPatchInfo(ctx, fis.data(), count) == 0 &&
                         UPDTBackupOldPartition(ctx, fis.data(), count) == 0 && UPDTDoPatch(ctx, fis.data(), count) == 0;
    const double took = seconds_since(start);
    if (!written) {
        std::fprintf(stderr, "the flash stage failed; see %s/syslog\n", root.c_str());
        std::exit(1);
    }
    // The backup is removed after the clock stops, so its deletion is not counted.
    fs::remove_all(patch + "/b@ckup");
    return took;
}

// The same reads and writes with dd and cmp: back up every partition, erase
// the kernel partition (all 0xFF), write the image, compare it.
double time_peer(const std::string& root, const std::string& image, const std::string& erased) {
    const std::string backup = root + "/volume1/upd@te/b@ckup";
    const auto start = Clock::now();
    fs::create_directories(backup);
    // One device per entry of big_kernel_layout, mtd0 to mtd7.
    for (int i = 0; i < 8; ++i) {
        const std::string dev = root + "/dev/mtd" + std::to_string(i);
        run({"dd", "if=" + dev, "of=" + backup + "/mtd" + std::to_string(i), "bs=16384"});
    }
    const std::string kernel = root + "/dev/mtd1";
    // conv=notrunc keeps the device file's length. The erased file covers all 1040 blocks before
    // the image goes over its start.
    run({"dd", "if=" + erased, "of=" + kernel, "bs=16384", "conv=notrunc"});
    run({"dd", "if=" + image, "of=" + kernel, "bs=16384", "conv=notrunc"});
    // Compares only the 64 MiB of the image, since the partition's last 1 MiB stays erased. A
    // mismatch is reported but does not stop the round, and dd's exit codes are not checked.
    if (run({"cmp", "-n", std::to_string(kImageBytes), image, kernel}) != 0) std::fprintf(stderr, "peer: compare failed\n");
    const double took = seconds_since(start);
    fs::remove_all(backup);
    return took;
}

// Writes whole 1 MiB blocks, so the size rounds up to a multiple of 1 MiB; 1040 blocks is exactly
// 65 MiB. The fixed seed makes the image the same in every run. The % 0xFF keeps each byte in
// 0..254, so no image byte matches the erased 0xFF.
void write_pattern(const std::string& file, std::uint32_t bytes, bool erased) {
    std::ofstream out(file, std::ios::binary);
    constexpr std::uint32_t kPatternBlock = 1 << 20;
    std::vector<char> block(kPatternBlock);
    unsigned state = 12345;
    for (std::uint32_t done = 0; done < bytes; done += kPatternBlock) {
        for (auto& b : block) b = erased ? '\xFF' : static_cast<char>(((state = state * 1103515245u + 12345u) >> 16) % 0xFF);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // In this mode the rounds argument is read but not used, and the image is written beside DIR
    // as DIR.zImage.
    if (argc > 2) {  // bench_flash_stage 0 DIR: lay out the benchmark's appliance in DIR and stop
        const std::string image = std::string(argv[2]) + ".zImage";
        write_pattern(image, kImageBytes, false);
        return prepare(argv[2], image) ? 0 : 1;
    }
    // Named by process id, so runs side by side do not share a folder.
    const std::string work = fs::temp_directory_path() / ("vexa-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    const std::string image = work + "/zImage.new";
    const std::string erased = work + "/erased";
    write_pattern(image, kImageBytes, false);
    write_pattern(erased, 1040 * kBlock, true);
    const std::string root = work + "/root";

    std::vector<double> ratios;
    // dd and cmp run first, then the updater's stages, on the same freshly prepared appliance.
    for (int round = 1; round <= rounds; ++round) {
        if (!prepare(root, image)) {
            std::fprintf(stderr, "cannot lay out the simulated appliance\n");
            return 1;
        }
        setenv("VEXA_SYSLOG", (root + "/syslog").c_str(), 1);
        const double peer = time_peer(root, image, erased);
        const double ours = time_flash_stage(root);
        // A ratio above 1 means the flash stage took longer than dd and cmp.
        ratios.push_back(ours / peer);
        std::printf("round %d: flash stage %.3f s, dd+cmp %.3f s, ratio %.2f\n", round, ours, peer, ratios.back());
    }
    std::sort(ratios.begin(), ratios.end());
    // ratios is never empty because rounds is at least 1; with an even count this takes the upper
    // of the two middle values.
    std::printf("median ratio (flash stage / dd+cmp): %.2f\n", ratios[ratios.size() / 2]);
    fs::remove_all(work);
    return 0;
}
