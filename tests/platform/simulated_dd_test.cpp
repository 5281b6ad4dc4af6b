// The root's dd: the machine's dd, except that a partition of the root keeps
// its size as the flash device does, and the dd faults of the fault file.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_root.hpp"
#include "vexa/platform/flash_layout.hpp"
#include "vexa/platform/process.hpp"

namespace {

using testing::HasSubstr;
using testing::Not;

constexpr std::size_t kPartition = 4096;

struct DdRun {
    int status;       // wait status of the shell that ran dd
    std::string said;  // dd's output and errors, then "survived" when the shell went on
};

class SimulatedDd : public testing::Test {
protected:
    SimulatedDd() {
        const std::string dd = access("/usr/bin/dd", X_OK) == 0 ? "/usr/bin/dd" : "/bin/dd";
        root.write("/bin/dd", vexa::platform::simulated_dd_script(dd), 0755);
        root.write("/tmp/in", input);
    }

    // The root's dd with the operands, started by a shell as the updater starts it.
    DdRun dd(std::vector<std::string> operands) const {
        vexa::platform::Command command;
        command.argv = {"sh", "-c", "\"$0\" \"$@\" 2>&1; status=$?; echo survived; exit $status", root.path("/bin/dd")};
        command.argv.insert(command.argv.end(), operands.begin(), operands.end());
        command.file = "/bin/sh";
        command.program = vexa::platform::Command::Program::as_given;
        DdRun run{};
        command.output = &run.said;
        run.status = vexa::platform::spawn(command);
        return run;
    }

    const std::string input = [] {
        const auto bytes = vexa::platform::simulated_image("dd input", 5000);
        return std::string(bytes.begin(), bytes.end());
    }();
    const std::string old = std::string(kPartition, 'p');
    vexa::test::TempRoot root;
};

TEST_F(SimulatedDd, APartitionKeepsItsSizeAndOtherFilesAreWrittenAsByDd) {
    struct Case {
        const char* what;
        std::string output;  // system path
        std::string before;
        std::size_t input_length;
        std::vector<std::string> operands;
        std::string after;
        int exit_code;
    };
    const std::string mtd1 = root.path("/dev/mtd1");
    const Case cases[] = {
        {"input that fits exactly", "/dev/mtd1", old, kPartition, {"bs=1024"}, input.substr(0, kPartition), 0},
        {"shorter input keeps the rest", "/dev/mtd1", old, 1000, {"bs=512"},
         input.substr(0, 1000) + old.substr(1000), 0},
        {"too long input writes what fits", "/dev/mtd1", old, 5000, {"bs=1024"}, input.substr(0, kPartition), 1},
        {"count stops early", "/dev/mtd1", old, 5000, {"bs=1024", "count=2"},
         input.substr(0, 2048) + old.substr(2048), 0},
        {"another file is cut after what was written", "/tmp/out", std::string(8000, 'o'), 1000, {"bs=512"},
         input.substr(0, 1000), 0},
        {"a partition's name outside the root's /dev grows", "/tmp/mtd1", old, 5000, {"bs=1024"}, input, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        root.write(c.output, c.before);
        root.write("/tmp/in", input.substr(0, c.input_length));
        std::vector<std::string> operands = {"if=" + root.path("/tmp/in"), "of=" + root.path(c.output)};
        operands.insert(operands.end(), c.operands.begin(), c.operands.end());
        const DdRun run = dd(operands);
        EXPECT_EQ(vexa::platform::exit_code(run.status), c.exit_code) << run.said;
        EXPECT_TRUE(root.read(c.output) == c.after);
        if (c.exit_code == 0) {
            EXPECT_THAT(run.said, Not(HasSubstr("error")));
        } else {
            EXPECT_THAT(run.said, HasSubstr("dd: error writing '" + mtd1 + "': No space left on device\n"));
        }
    }
}

// "dd K" (or K in dd.fail) fails the K-th call before it writes; "kill dd K"
// writes half of what the K-th call would (in whole blocks) and kills the
// caller. Calls count from the last removal of dd.calls.
TEST_F(SimulatedDd, FaultsFailOrKillTheNumberedCall) {
    root.write("/sys/vexa/faults", "# dd faults\ndd 2\nkill dd 4\n");
    root.write("/dev/mtd1", old);
    const std::vector<std::string> to_partition = {"if=" + root.path("/tmp/in"), "of=" + root.path("/dev/mtd1"),
                                                   "bs=1024"};
    const std::vector<std::string> to_file = {"if=" + root.path("/tmp/in"), "of=" + root.path("/tmp/out")};

    EXPECT_EQ(vexa::platform::exit_code(dd(to_file).status), 0);
    root.write("/tmp/out", "kept");
    const DdRun failed = dd(to_file);
    EXPECT_EQ(vexa::platform::exit_code(failed.status), 1);
    EXPECT_THAT(failed.said, HasSubstr("survived"));
    EXPECT_EQ(root.read("/tmp/out"), "kept");
    EXPECT_EQ(vexa::platform::exit_code(dd(to_file).status), 0);

    const DdRun killed = dd(to_partition);
    ASSERT_TRUE(WIFSIGNALED(killed.status));
    EXPECT_EQ(WTERMSIG(killed.status), SIGKILL);
    EXPECT_THAT(killed.said, Not(HasSubstr("survived")));
    EXPECT_TRUE(root.read("/dev/mtd1") == input.substr(0, 2048) + old.substr(2048));

    std::filesystem::remove(root.path("/sys/vexa/dd.calls"));
    root.write("/sys/vexa/dd.fail", "3\n");
    EXPECT_EQ(vexa::platform::exit_code(dd(to_file).status), 0);
    EXPECT_EQ(vexa::platform::exit_code(dd(to_file).status), 1);
    EXPECT_EQ(vexa::platform::exit_code(dd(to_file).status), 1);
}

}  // namespace
