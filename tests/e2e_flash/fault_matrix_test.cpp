// Whole update runs of the built updater on simulated boards, with one fault
// injected at a time: every run ends either with all the new images in place
// and exit 0, or with the flash exactly as it was before the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "upgrade_run.hpp"

namespace {

using testing::HasSubstr;
using testing::Not;
using vexa::test::kBlock;
using vexa::test::kMsysBlock;
using vexa::test::new_image;
using vexa::test::StageRoot;

using vexa::test::Board;
using vexa::test::Flash;
using vexa::test::UpgradeRoot;

struct Outcome {
    int exit_code;  // -1 when a signal ended the run
    int signal;     // the signal that ended it, else 0
    Flash flash;
    std::string progress;
    std::string syslog;
    std::vector<std::string> requests;
};

// A simulated appliance at an old build with the patch unpacked, the updater
// started from the patch directory.
Outcome update(Board board, const std::string& faults, const std::string& dd_failures = "",
               Flash* before = nullptr, const std::function<void(StageRoot&)>& arrange = {}) {
    UpgradeRoot root(board);
    if (!dd_failures.empty()) root.failing_dd(dd_failures);
    root.set_faults(faults);
    if (arrange) arrange(root);
    if (before) *before = root.flash();

    const int status = root.run_status();
    return {vexa::platform::exit_code(status), WIFSIGNALED(status) ? WTERMSIG(status) : 0, root.flash(),
            root.read("/tmp/update.progress"), root.syslog(), root.requests()};
}

// The flash a run without faults leaves, and the one every run starts from.
struct Reference {
    Flash start;
    Flash updated;
};

const Reference& reference(Board board) {
    static std::map<Board, Reference> references;
    auto found = references.find(board);
    if (found != references.end()) return found->second;
    Reference made;
    const Outcome clean = update(board, "", "", &made.start);
    EXPECT_EQ(clean.exit_code, 0) << clean.syslog;
    made.updated = clean.flash;
    return references.emplace(board, std::move(made)).first->second;
}

struct Fault {
    std::string faults;       // lines of the fault file
    std::string dd_failures;  // numbers of the dd calls that fail
};

std::string describe(const Fault& fault) { return fault.faults + (fault.dd_failures.empty() ? "" : "dd " + fault.dd_failures); }

// Runs every fault and checks the outcome: all new with exit 0, or all as it was.
void check_matrix(Board board, const std::vector<Fault>& faults) {
    const Reference& ref = reference(board);
    for (const Fault& fault : faults) {
        SCOPED_TRACE(describe(fault));
        const Outcome outcome = update(board, fault.faults, fault.dd_failures);
        if (outcome.exit_code == 0) {
            EXPECT_TRUE(outcome.flash == ref.updated) << "exit 0 without all the new images";
            EXPECT_EQ(outcome.progress.substr(0, 4), "R:0:");
        } else {
            EXPECT_TRUE(outcome.flash == ref.start) << "exit " << outcome.exit_code << " with the flash changed";
            EXPECT_THAT(outcome.progress, HasSubstr(":-" + std::to_string(outcome.exit_code) + ":"));
        }
    }
}

// "OP DEVICE K" for K of 1 to 3; with every_attempt, also the three together,
// so that all three attempts at a partition fail.
std::vector<Fault> on_calls(const std::vector<const char*>& ops, const std::string& device, bool every_attempt) {
    std::vector<Fault> faults;
    for (const char* op : ops) {
        std::string all;
        for (int k = 1; k <= 3; ++k) {
            const std::string line = std::string(op) + " " + device + " " + std::to_string(k) + "\n";
            faults.push_back({line, ""});
            all += line;
        }
        if (every_attempt) faults.push_back({all, ""});
    }
    return faults;
}

std::vector<Fault> dd_calls(const std::vector<int>& calls) {
    std::vector<Fault> faults;
    for (int call : calls) faults.push_back({"", std::to_string(call) + "\n"});
    return faults;
}

template <typename... Lists>
std::vector<Fault> joined(const Lists&... lists) {
    std::vector<Fault> all;
    (all.insert(all.end(), lists.begin(), lists.end()), ...);
    return all;
}

TEST(FaultMatrix, TheUpdatedReferenceHoldsTheNewImages) {
    const Reference& ref = reference(Board::kRedBoot);
    EXPECT_EQ(ref.updated.at("/dev/mtd1"), new_image("zImage", 6 * kBlock - 0x123) + std::string(0x123, '\xFF'));
    for (const char* fixed : {"/dev/mtd0", "/dev/mtd4", "/dev/mtd5", "/dev/mtd6"})
        EXPECT_EQ(ref.updated.at(fixed), ref.start.at(fixed)) << fixed;
    const Reference& msys = reference(Board::kSingleDevice);
    EXPECT_EQ(msys.updated.at("/dev/mtd1"), new_image("zImage", 10 * kMsysBlock - 0x45) + std::string(0x45, '\xFF'));
    EXPECT_THAT(msys.updated.at("/sys/vexa/msys_partitions"), HasSubstr("mtd3 0x00018000"));
}

// The fault meets the last of the three partitions the resize moves, after
// the first two were written.
TEST(FaultMatrix, RedBootContentFaults) {
    check_matrix(Board::kRedBoot, on_calls({"erase", "write", "read"}, "mtd3", true));
}

TEST(FaultMatrix, RedBootDeviceRequestFaults) {
    check_matrix(Board::kRedBoot, on_calls({"lock", "unlock", "geometry", "info"}, "mtd3", true));
}

TEST(FaultMatrix, RedBootDirectoryFaultsAndFailingDd) {
    check_matrix(Board::kRedBoot, joined(on_calls({"fisentry", "read", "info"}, "mtd7", true), dd_calls({1, 2, 3})));
}

// The driver's requests have no attempts of their own: one fault at a time.
// dd runs eight times for the backup, then eight times after the re-partition.
TEST(FaultMatrix, SingleDeviceDriverFaultsAndFailingDd) {
    check_matrix(Board::kSingleDevice,
                 joined(on_calls({"getparts", "format", "setparts"}, "mtd0", false), dd_calls({1, 2, 3, 9, 10, 16})));
}

TEST(FaultMatrix, SingleDeviceIgnoresTheRedBootDeviceRequests) {
    std::vector<Fault> faults;
    for (const char* op : {"erase", "write", "read", "lock", "unlock", "geometry", "fisentry", "info"})
        faults.push_back({std::string(op) + " mtd1 1\n" + op + " mtd0 1\n", ""});
    check_matrix(Board::kSingleDevice, faults);
}

TEST(FaultRuns, VerifyFailingThreeTimesRollsBackWith20) {
    Flash before;
    const Outcome outcome =
        update(Board::kRedBoot, "flip mtd2 0x100 1\nflip mtd2 0x100 2\nflip mtd2 0x100 3\n", "", &before);
    EXPECT_EQ(outcome.exit_code, 20);
    EXPECT_EQ(outcome.progress.substr(0, 6), "P:-20:");
    EXPECT_TRUE(outcome.flash == before);
    EXPECT_THAT(outcome.syslog, HasSubstr("Try to Update [/dev/mtd2] 3 counts failed ..."));
}

TEST(FaultRuns, VerifyFailingTwiceThenPassingCountsAsWritten) {
    const Outcome outcome = update(Board::kRedBoot, "flip mtd2 0x100 1\nflip mtd2 0x100 2\n");
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_TRUE(outcome.flash == reference(Board::kRedBoot).updated);
}

TEST(FaultRuns, AFailingBackupEndsWith15BeforeAnyErase) {
    Flash before;
    const Outcome outcome = update(Board::kRedBoot, "", "5\n", &before);
    EXPECT_EQ(outcome.exit_code, 15);
    EXPECT_EQ(outcome.progress.substr(0, 6), "P:-15:");
    EXPECT_TRUE(outcome.flash == before);
    EXPECT_THAT(outcome.syslog, Not(HasSubstr("Try to Erase")));
}

// The kernel's entry reaches into the ramdisk: no layout to plan on, and
// nothing is written.
TEST(FaultRuns, AnOverlappingDirectoryEndsWith19BeforeTheBackup) {
    Flash before;
    const Outcome outcome = update(Board::kRedBoot, "", "", &before, [](StageRoot& root) {
        std::string directory = root.partition(7);
        const std::uint32_t size = 5 * kBlock;
        std::memcpy(directory.data() + 256 + offsetof(VEXAFISENTRY, size), &size, sizeof size);
        root.set_partition(7, directory);
    });
    EXPECT_EQ(outcome.exit_code, 19);
    EXPECT_TRUE(outcome.flash == before);
    EXPECT_THAT(outcome.syslog, HasSubstr("[zImage] overlaps [rd.gz]"));
    EXPECT_THAT(outcome.syslog, Not(HasSubstr("b@ckup")));
}

// "kill K" ends the run by SIGKILL right after the K-th request is logged:
// the log of a run without faults, cut after that request.
TEST(KillPoints, AKillAtARequestComesAfterItsLogLine) {
    for (const Board board : {Board::kRedBoot, Board::kSingleDevice}) {
        const std::vector<std::string> clean = update(board, "").requests;
        ASSERT_GT(clean.size(), 2u);
        for (const std::size_t k : {std::size_t{1}, clean.size() / 2, clean.size()}) {
            SCOPED_TRACE((board == Board::kRedBoot ? "RedBoot, kill " : "single device, kill ") + std::to_string(k));
            const Outcome outcome = update(board, "kill " + std::to_string(k) + "\n");
            EXPECT_EQ(outcome.signal, SIGKILL);
            EXPECT_EQ(outcome.requests, std::vector<std::string>(clean.begin(), clean.begin() + static_cast<long>(k)));
        }
    }
}

// dd's 10th call writes the kernel after the re-partition: half of it (in
// whole 16 KiB blocks) reaches the flash, then the updater is killed.
TEST(KillPoints, AKillInDdLeavesHalfTheImageAndKillsTheUpdater) {
    const Outcome outcome = update(Board::kSingleDevice, "kill dd 10\n");
    EXPECT_EQ(outcome.signal, SIGKILL);
    const std::string image = new_image("zImage", 10 * kMsysBlock - 0x45);
    EXPECT_EQ(outcome.flash.at("/dev/mtd1"), image.substr(0, 4 * kMsysBlock) + std::string(6 * kMsysBlock, '\xFF'));
    EXPECT_THAT(outcome.progress, Not(HasSubstr("R:")));
}

}  // namespace
