// A rename reaches every share list through one rewrite of smb.conf: the
// rewrites are counted from outside, by the events the kernel reports on the
// folder of smb.conf (a rewrite moves a finished temporary file into place; a
// write in place would close the file written).
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../user/user_fixture.hpp"
#include "vexa/group.h"
#include "vexa/share.h"

namespace {

using vexa::test::UserRoot;

// Counts the times a file of a folder is put in place or written, from the
// moment it is made.
class RewriteCounter {
public:
    RewriteCounter(const std::string& folder, std::string name)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~RewriteCounter() {
        if (fd_ >= 0) close(fd_);
    }
    RewriteCounter(const RewriteCounter&) = delete;
    RewriteCounter& operator=(const RewriteCounter&) = delete;

    bool watching() const { return fd_ >= 0; }

    // The rewrites seen since the last call.
    int rewrites() {
        int count = 0;
        alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got <= 0) return count;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && name_ == event->name) ++count;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
    std::string name_;
};

// A share section as the system writes it, with the given lists.
std::string section(const std::string& name, const std::string& read, const std::string& write,
                    const std::string& invalid) {
    const auto part = [](const std::string& list) { return list.empty() ? list : list + ","; };
    return "[" + name + "]\n\tinvalid users=nobody," + part(invalid) + "nobody\n\tcomment=\"\"\n\tpath=/volume1/" +
           name + "\n\tguest ok=no\n\tbrowseable=yes\n\tftp write only=no\n\tread list=nobody," + part(read) +
           "nobody\n\twrite list=nobody," + part(write) + "nobody\n\twriteable=no\n";
}

class RenameSmbConf : public UserRoot {
protected:
    void SetUp() override {
        UserRoot::SetUp();
        // "rsync" is a backup server account: its rename changes the member
        // list of the mail submission group too.
        root.write("/etc/passwd",
                   std::string(vexa::test::kPasswd) + "rsync:x:1031:100::/var/services/homes/rsync:/bin/sh\n");
        root.write("/etc/shadow", std::string(vexa::test::kShadow) + "rsync:$1$gh$hash:15000:0:99999:7:::\n", 0600);
        root.write("/etc/group", "#$_@GID__INDEX@_$65536$\nsmmsp:x:25:rsync\nusers:x:100:\n"
                                 "staff:x:65536:nobody,Alice,rsync,nobody\n");
        root.write("/etc/group_desc", "");
        // Alice is in every kind of list, alone and among others; rsync in
        // a read list and a write list; bob in none.
        root.write("/usr/vexa/etc/smb.conf",
                   "[global]\n\tworkgroup=WG\n\tsecurity=user\n" + section("docs", "Alice,@staff", "rsync,Alice", "") +
                       section("media", "", "Alice", "") + section("misc", "", "", "Alice") +
                       section("photo", "rsync", "", "") + section("public", "", "", "") +
                       section("video", "Alice", "Alice", ""));
    }

    // Renames the account; its stored record keeps uid and password.
    int rename(const char* old_name, const char* new_name) {
        PVEXAUSER record = nullptr;
        EXPECT_EQ(VEXAUserGet(old_name, &record), 0);
        if (record == nullptr) return -1;
        PVEXAUSER renamed = nullptr;
        EXPECT_EQ(VEXAUserAlloc(&renamed, new_name, record->szPasswd, -1, -1, record->szDescription, "",
                                record->szShell, record->expire, record->szMail, record->privilege),
                  0);
        std::free(record);
        const int rc = VEXAUserSet(old_name, renamed);
        std::free(renamed);
        return rc;
    }

    std::string members(const char* group_name) {
        PVEXAGROUP group = nullptr;
        EXPECT_EQ(VEXAGroupGet(group_name, &group), 0);
        std::string joined;
        for (char** member = group != nullptr ? group->ppszMember : nullptr; member && *member; ++member)
            joined += (joined.empty() ? "" : ",") + std::string(*member);
        std::free(group);
        return joined;
    }

    // The three user lists of every share, joined.
    std::vector<std::string> lists() {
        std::vector<std::string> out;
        PVLIBSzList names = PslVLIBSzListAlloc(SZLIST_MIN_SIZE);
        EXPECT_GE(VEXAShareEnum(&names, SHARE_ENUM_LOCAL), 0);
        PVEXASHARE share = nullptr;
        for (uint32_t i = 0; i < names->nItem; ++i) {
            EXPECT_EQ(VEXAShareGet(SzVLIBSzListGet(names, static_cast<int>(i)), &share), 0);
            if (share == nullptr) break;
            out.push_back(std::string(share->szName) + ": " + share->szInvalidUsers + " | " + share->szWriteList +
                          " | " + share->szReadList);
        }
        std::free(share);
        VLIBSzListFree(names);
        return out;
    }
};

TEST_F(RenameSmbConf, RenameRewritesSmbConfOnceAndEveryListNamesTheNewName) {
    struct Case {
        const char* old_name;
        const char* new_name;
        const char* listed_as;  // the old name as the lists spell it
        int rewrites;
        const char* smmsp;  // the members of the mail submission group afterwards
        std::vector<std::string> lists;
    };
    const Case cases[] = {
        {"alice", "Carol", "Alice", 1, "rsync",
         {"docs:  | rsync,Carol | Carol,@staff", "media:  | Carol | ", "misc: Carol |  | ", "photo:  |  | rsync",
          "public:  |  | ", "video:  | Carol | Carol"}},
        // The change of the mail submission group must not write smb.conf again.
        {"RSYNC", "mirror", "rsync", 1, "",
         {"docs:  | mirror,Alice | Alice,@staff", "media:  | Alice | ", "misc: Alice |  | ", "photo:  |  | mirror",
          "public:  |  | ", "video:  | Alice | Alice"}},
        // Listed nowhere: smb.conf stays as it is.
        {"bob", "robert", "bob", 0, "rsync",
         {"docs:  | rsync,Alice | Alice,@staff", "media:  | Alice | ", "misc: Alice |  | ", "photo:  |  | rsync",
          "public:  |  | ", "video:  | Alice | Alice"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.old_name);
        // A fresh appliance: no store of the case before.
        std::filesystem::remove_all(root.path("/tmp"));
        std::filesystem::create_directories(root.path("/tmp"));
        SetUp();
        // The stores are built before the count starts: a build reads smb.conf, never writes it.
        ASSERT_EQ(lists().size(), 6u) << root.syslog();
        RewriteCounter counter(root.path("/usr/vexa/etc"), "smb.conf");
        ASSERT_TRUE(counter.watching());

        ASSERT_EQ(rename(c.old_name, c.new_name), 0) << root.syslog();
        EXPECT_EQ(counter.rewrites(), c.rewrites) << root.syslog();
        EXPECT_EQ(lists(), c.lists);
        EXPECT_EQ(members("smmsp"), c.smmsp);

        // What the SMB service reads names the new name in every list.
        const std::string conf = root.read("/usr/vexa/etc/smb.conf");
        if (c.rewrites > 0) {
            EXPECT_EQ(conf.find(std::string(",") + c.listed_as + ","), std::string::npos) << conf;
            EXPECT_NE(conf.find(std::string("\tvalid users=nobody,") + c.new_name), std::string::npos) << conf;
        }
    }
}

}  // namespace
