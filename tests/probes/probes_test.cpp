// The two cached capability probes of the factory settings. Each case runs in
// a fresh child process, since a probe reads the file once per process.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "temp_root.hpp"
#include "vexa/error.h"
#include "vexa/guest.h"

namespace {

constexpr const char* kDefaults = "/etc.defaults/vexainfo.conf";

struct Case {
    const char* settings;  // null: no factory settings file
    int expected;
};

// The probe's first answer in a new process, then whether a second call
// still gives it after the file changed to say the opposite (it must not read
// the file again).
template <typename Probe>
void check(const vexa::test::TempRoot& root, const Case& c, Probe probe, const std::string& key) {
    const std::string changed = key + (c.expected ? "=\"no\"\n" : "=\"yes\"\n");
    if (c.settings) {
        root.write(kDefaults, c.settings);
    } else {
        std::filesystem::remove(root.path(kDefaults));
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int first = probe();
        root.write(kDefaults, changed);
        const int second = probe();
        _exit(first * 10 + second);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.expected * 10 + c.expected) << (c.settings ? c.settings : "(no file)");
}

TEST(Probes, RaidSupportIsAYesOfAtMostFourCharacters) {
    vexa::test::TempRoot root;
    const Case cases[] = {
        {"supportraid=\"yes\"\n", 1},
        {"supportraid=YES\n", 1},
        {"supportraid=\"no\"\n", 0},
        {"supportraid=\"yesss\"\n", 0},
        {"other=\"yes\"\n", 0},
        {nullptr, 0},
    };
    for (const auto& c : cases) check(root, c, VLIBIsRaidSupported, "supportraid");
}

TEST(Probes, GuestIsSupportedUnlessExactlyNo) {
    vexa::test::TempRoot root;
    const Case cases[] = {
        {"guestsupport=\"no\"\n", 0},
        {"guestsupport=\"NO\"\n", 1},
        {"guestsupport=\"yes\"\n", 1},
        {"other=\"no\"\n", 1},
        {nullptr, 1},
    };
    for (const auto& c : cases) check(root, c, VLIBIsGuestSupported, "guestsupport");
}

}  // namespace
