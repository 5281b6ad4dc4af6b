// The account work of the configuration migration, and a full import and
// export of smb.conf, on an appliance with 2,000 users and 300 shares against
// the same work with 1,000 users and 150 shares, in the same run. The cost is
// linear when the ratio stays near 2 (the target is 2.2 at most).
//
// The migration runs as after an update from build 229: every step of that
// build, among them the FTP accounts step (which copies a user-made account
// and group "ftp" aside), the home folders of /etc/passwd and the user
// attribute file. The stores are built before the clock starts, as on an
// appliance in use.
//
//   bench_migration_accounts [rounds]    each part's fastest round, and the ratio
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "account_root.hpp"
#include "analysis.hpp"
#include "context.hpp"
#include "migration.hpp"
#include "vexa/vexa.h"

namespace {

using bench::Clock;
using bench::seconds_since;

constexpr int kOldBuild = 229;
const bench::Size kSmall{1000, 150};
const bench::Size kLarge{2000, 300};

struct Times {
    std::vector<double> migration, import, exported;
    double total() const { return bench::fastest(migration) + bench::fastest(import) + bench::fastest(exported); }
};

// Builds the user, group and share stores, as a running appliance has them.
bool build_stores() {
    PUSER_DB users = VEXAUserDBOpen();
    PGROUP_DB groups = VEXAGroupDBOpen();
    PVEXASHAREDB shares = VEXAShareDBOpenDefault();
    const bool built = users != nullptr && groups != nullptr && shares != nullptr;
    if (users != nullptr) VEXAUserDBClose(users);
    if (groups != nullptr) VEXAGroupDBClose(groups);
    if (shares != nullptr) VEXAShareDBClose(shares);
    return built;
}

// The share sections of the exported smb.conf.
int shares_written(const std::string& root) {
    std::ifstream in(root + SZF_SMB_CONF);
    int sections = 0;
    for (std::string line; std::getline(in, line);) sections += line.starts_with("[share") ? 1 : 0;
    return sections;
}

bool measure(const bench::Size& size, Times* times) {
    bench::Root root(size);
    if (!root.ready() || !build_stores()) {
        std::fprintf(stderr, "setting up %d users failed: 0x%04X\n", size.users, VLIBErrGet());
        return false;
    }
    UPDTCONTEXT ctx;
    UPDTSetMigrationFlags(ctx.migration, kOldBuild);
    auto start = Clock::now();
    // The FTP accounts step is one of the hard steps: its failure would
    // make the update roll back.
    if (UPDTUpdateConfig(ctx) != 0) {
        std::fprintf(stderr, "the migration failed:\n");
        root.show_log();
        return false;
    }
    times->migration.push_back(seconds_since(start));

    // Import: the share store built anew from smb.conf.
    std::filesystem::remove(root.dir() + SZF_SHARE_DB);
    start = Clock::now();
    PVEXASHAREDB shares = VEXAShareDBOpenDefault();
    times->import.push_back(seconds_since(start));
    if (shares == nullptr) {
        std::fprintf(stderr, "import failed: 0x%04X\n", VLIBErrGet());
        return false;
    }
    start = Clock::now();
    const int dumped = VEXAShareDBDump(shares);
    times->exported.push_back(seconds_since(start));
    VEXAShareDBClose(shares);
    if (dumped != 0 || shares_written(root.dir()) != size.shares) {
        std::fprintf(stderr, "export failed: 0x%04X\n", VLIBErrGet());
        return false;
    }
    return true;
}

void print(const char* label, const bench::Size& size, const Times& times) {
    std::printf("%-6s %4d users, %3d shares: migration %.3f s, smb.conf import %.3f s, export %.3f s, all %.3f s\n",
                label, size.users, size.shares, bench::fastest(times.migration), bench::fastest(times.import),
                bench::fastest(times.exported), times.total());
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    Times small;
    Times large;
    for (int round = 0; round < rounds; ++round) {
        if (!measure(kSmall, &small) || !measure(kLarge, &large)) return 1;
    }
    print("small", kSmall, small);
    print("large", kLarge, large);
    const double ratio = large.total() / small.total();
    std::printf("twice the accounts and shares cost %.2f times as much (linear: 2, target: at most 2.2)%s\n", ratio,
                ratio <= 2.2 ? "" : ": ABOVE TARGET");
    std::printf("  migration %.2fx, import %.2fx, export %.2fx\n",
                bench::fastest(large.migration) / bench::fastest(small.migration),
                bench::fastest(large.import) / bench::fastest(small.import),
                bench::fastest(large.exported) / bench::fastest(small.exported));
    return 0;
}
