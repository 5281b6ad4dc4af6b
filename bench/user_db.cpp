// User database benchmark, both figures measured in the same run:
//  1. a point lookup by name through an open user store set against a linear
//     fgetpwent scan of the same passwd file (2,049 local users);
//  2. setting 1,000 users through one list change (one dump at the end)
//     against 1,000 single changes (a dump after each).
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "vexa/vexa.h"

namespace {

constexpr int kUsers = 2049;
constexpr int kLookups = 2000;
constexpr int kChanges = 1000;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string user_name(int i) { return "user" + std::to_string(i); }

void write_root(const std::string& root) {
    for (const char* dir : {"/etc", "/etc.defaults", "/tmp", "/usr/vexa/etc/private"})
        std::filesystem::create_directories(root + dir);
    std::ofstream(root + "/etc/vexainfo.conf") << "codepage=\"enu\"\n";
    std::ofstream(root + "/etc.defaults/vexainfo.conf") << "guestsupport=\"yes\"\n";
    std::ofstream passwd(root + "/etc/passwd");
    std::ofstream shadow(root + "/etc/shadow");
    for (int i = 0; i < kUsers; ++i) {
        passwd << user_name(i) << ":x:" << 1026 + i << ":100::/var/services/homes/" << user_name(i) << ":/bin/sh\n";
        shadow << user_name(i) << ":$1$ab$hash:15000:0:99999:7:::\n";
    }
    std::ofstream(root + "/etc/vexauser.conf") << "#$_@UID__INDEX@_$3000$\n";
    std::ofstream(root + "/usr/vexa/etc/private/smbpasswd");
}

std::string upper(const std::string& name) {
    char key[128];
    VLIBUnicodeUTF8StrUpper(name.c_str(), key, sizeof key);
    return key;
}

int set_user(PUSER_DB db, int i) {
    PVEXAUSER user = nullptr;
    const std::string name = "new" + std::to_string(i);
    VEXAUserAlloc(&user, name.c_str(), "pw", 5000 + i, 100, "", nullptr, nullptr, 0, "", 0);
    const int rc = VEXAUserDBSet(db, nullptr, 0, user);
    std::free(user);
    return rc;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/vexa-bench-user-XXXXXX";
    const std::string root = mkdtemp(pattern);
    setenv("VEXA_ROOT", root.c_str(), 1);
    setenv("VEXA_SYSLOG", (root + "/syslog").c_str(), 1);
    write_root(root);

    PUSER_DB db = VEXAUserDBOpen();
    if (db == nullptr) {
        std::fprintf(stderr, "open failed: 0x%04X\n", VLIBErrGet());
        return 1;
    }
    // 1. Lookups of names spread over the file.
    PVEXAUSER user = nullptr;
    auto start = Clock::now();
    for (int i = 0; i < kLookups; ++i) {
        if (VEXAUserDBGet(db, upper(user_name((i * 7919) % kUsers)).c_str(), &user) != 0) return 1;
    }
    const double store = seconds_since(start);
    std::free(user);
    start = Clock::now();
    for (int i = 0; i < kLookups; ++i) {
        const std::string wanted = user_name((i * 7919) % kUsers);
        FILE* in = std::fopen((root + "/etc/passwd").c_str(), "r");
        bool found = false;
        while (struct passwd* entry = fgetpwent(in)) {
            if (std::strcmp(entry->pw_name, wanted.c_str()) == 0) {
                found = true;
                break;
            }
        }
        std::fclose(in);
        if (!found) return 1;
    }
    const double scan = seconds_since(start);
    VEXAUserDBClose(db);
    std::printf("lookup by name, %d users: store %.1f us, fgetpwent scan %.1f us: %.1fx faster\n", kUsers,
                store / kLookups * 1e6, scan / kLookups * 1e6, scan / store);

    // 2. One list change against single changes.
    start = Clock::now();
    db = VEXAUserDBOpen();
    for (int i = 0; i < kChanges; ++i)
        if (set_user(db, i) != 0) return 1;
    if (VEXAUserDBDump(db) != 0) return 1;
    VEXAUserDBClose(db);
    const double batch = seconds_since(start);
    start = Clock::now();
    for (int i = kChanges; i < 2 * kChanges; ++i) {
        db = VEXAUserDBOpen();
        if (db == nullptr || set_user(db, i) != 0 || VEXAUserDBDump(db) != 0) return 1;
        VEXAUserDBClose(db);
    }
    const double single = seconds_since(start);
    std::printf("setting %d users: one list change %.2f s, single changes %.2f s: %.1fx faster\n", kChanges, batch,
                single, single / batch);
    std::filesystem::remove_all(root);
    return 0;
}
