// Renaming a user listed in the read and write lists (and so the valid users)
// of all 300 shares of an appliance with 2,000 users, against renaming a user
// listed in no share, in the same run. Whatever the number of shares that
// change, smb.conf is written once: the writes are counted from outside, by
// the events the kernel reports on its folder.
//
//   bench_rename_user [rounds]    the fastest rounds, their ratio and the writes of smb.conf
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "account_root.hpp"
#include "vexa/vexa.h"

namespace {

using bench::Clock;
using bench::seconds_since;

const bench::Size kSize{2000, 300};

// Renames the account (uid and password kept) and times it; -1 on failure.
double timed_rename(const char* old_name, const char* new_name) {
    PVEXAUSER user = nullptr;
    if (VEXAUserGet(old_name, &user) != 0) return -1;
    PVEXAUSER renamed = nullptr;
    const int made = VEXAUserAlloc(&renamed, new_name, user->szPasswd, -1, -1, user->szDescription, "",
                                   user->szShell, user->expire, user->szMail, user->privilege);
    std::free(user);
    if (made != 0) return -1;
    const auto start = Clock::now();
    const int rc = VEXAUserSet(old_name, renamed);
    const double took = seconds_since(start);
    std::free(renamed);
    return rc == 0 ? took : -1;
}

// Both renames on one fresh appliance, the stores built first as on an
// appliance in use. False when something failed.
bool measure(std::vector<double>* listed, std::vector<double>* unlisted, int* listed_writes, int* unlisted_writes) {
    bench::Root root(kSize, {{"star", true}, {"loner", false}});
    if (!root.ready()) return false;
    PVEXASHAREDB shares = VEXAShareDBOpenDefault();
    if (shares == nullptr) return false;
    VEXAShareDBClose(shares);
    bench::SmbConfWrites writes(root.dir());
    const double in_all = timed_rename("star", "superstar");
    *listed_writes = writes.count();
    const double in_none = timed_rename("loner", "hermit");
    *unlisted_writes = writes.count();
    if (in_all < 0 || in_none < 0) {
        std::fprintf(stderr, "a rename failed: 0x%04X\n", VLIBErrGet());
        root.show_log();
        return false;
    }
    // Every list of every share names the new name.
    PVEXASHARE share = nullptr;
    const bool renamed = VEXAShareGet(bench::share_name(kSize.shares - 1).c_str(), &share) == 0 &&
                         std::string(share->szReadList).find("superstar") != std::string::npos &&
                         std::string(share->szWriteList).find("superstar") != std::string::npos;
    std::free(share);
    if (!renamed) {
        std::fprintf(stderr, "the share lists do not name the new name\n");
        return false;
    }
    listed->push_back(in_all);
    unlisted->push_back(in_none);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> listed;
    std::vector<double> unlisted;
    int most_listed_writes = 0;
    int most_unlisted_writes = 0;
    for (int round = 0; round < rounds; ++round) {
        int listed_writes = 0;
        int unlisted_writes = 0;
        if (!measure(&listed, &unlisted, &listed_writes, &unlisted_writes)) return 1;
        most_listed_writes = std::max(most_listed_writes, listed_writes);
        most_unlisted_writes = std::max(most_unlisted_writes, unlisted_writes);
    }
    std::printf("rename of a user in all %d shares (%d users): %.3f s, smb.conf written %d time(s)\n", kSize.shares,
                kSize.users, bench::fastest(listed), most_listed_writes);
    std::printf("rename of a user in no share:                  %.3f s, smb.conf written %d time(s)\n",
                bench::fastest(unlisted), most_unlisted_writes);
    std::printf("the rename that reaches every share costs %.2f times the one that reaches none\n",
                bench::fastest(listed) / bench::fastest(unlisted));
    return 0;
}
