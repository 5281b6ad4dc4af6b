// A simulated root holding the settings the pre-flash steps convert, as old
// firmware leaves them, and a run context of an old build.
#ifndef VEXA_TESTS_PREFLASH_FIXTURE_HPP
#define VEXA_TESTS_PREFLASH_FIXTURE_HPP

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>

#include "analysis.hpp"
#include "context.hpp"
#include "temp_root.hpp"

namespace vexa::test {

inline constexpr const char* kVexaInfo = "/etc/vexainfo.conf";
inline constexpr const char* kRsyncdConf = "/etc/rsyncd.conf";
inline constexpr const char* kSecrets = "/etc/rsyncd.secrets";
inline constexpr const char* kSecretsTemp = "/etc/rsyncd.secrets.rewrite";
inline constexpr const char* kGroup = "/etc/group";

// Old firmware's settings, each in the form one step converts.
inline constexpr const char* kOldVexaInfo =
    "hostname=\"DiskDock\"\nftplowport=\"500\"\nftphighport=\"700\"\ncodepage=\"936\"\n"
    "codepage_mediaservice=\"932\"\ncodepage_apple=\"10000\"\n";
inline constexpr const char* kOldRsyncdConf =
    "uid = root\nlock file = /var/run/rsyncd.lock\nauth users = root\nsecrets file = /etc/rsyncd.secrets\n";
inline constexpr const char* kOldSecrets = "root:tbweHASHHASH1|Sesame1\n";
inline constexpr const char* kOldGroup = "root:x:0:\nsmmsp:x:25:postfix,nobody\nusers:x:100:\n";

class PreFlashTest : public testing::Test {
protected:
    void SetUp() override { lay_out_old_settings(); }

    // A new, empty root for the next row of a table.
    void fresh_root() {
        root.reset();
        root = std::make_unique<TempRoot>();
    }

    void lay_out_old_settings() const {
        root->write(kVexaInfo, kOldVexaInfo);
        root->write(kRsyncdConf, kOldRsyncdConf, 0600);
        root->write(kSecrets, kOldSecrets, 0644);
        root->write(kGroup, kOldGroup);
    }

    void old_build(int build) {
        ctx.migration = {};
        UPDTSetMigrationFlags(ctx.migration, build);
    }

    // The content of every file a step may change.
    std::map<std::string, std::string> settings() const {
        std::map<std::string, std::string> files;
        for (const char* file : {kVexaInfo, kRsyncdConf, kSecrets, kGroup}) files[file] = root->read(file);
        return files;
    }

    mode_t mode_of(const char* system_path) const {
        struct stat info {};
        stat(root->path(system_path).c_str(), &info);
        return info.st_mode & 07777;
    }

    bool logged(const std::string& text) const { return root->syslog().find(text) != std::string::npos; }

    std::unique_ptr<TempRoot> root = std::make_unique<TempRoot>();
    UPDTCONTEXT ctx;
};

}  // namespace vexa::test

#endif
