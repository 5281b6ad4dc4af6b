// The journal of the backup directory and the recovery of an upgrade that
// stopped while it changed the flash: what was changed is put back from the
// backup, and a backup that cannot be trusted is never written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "context.hpp"
#include "flash.hpp"
#include "flash_stage.hpp"
#include "journal.hpp"
#include "msys.hpp"
#include "plan.hpp"
#include "recovery.hpp"

namespace {

using testing::HasSubstr;
using testing::Not;
using vexa::test::kBlock;
using vexa::test::kMsysBlock;
using vexa::test::new_image;
using vexa::test::StageRoot;

constexpr const char* kJournal = "/volume1/upd@te/b@ckup/journal";
constexpr const char* kUpdateLog = "/var/log/vexaupdate.log";

// A RedBoot board whose resize patch (kernel, ramdisk and libraries) was
// backed up; each test decides how far the write got before the run stopped.
// Faults count per root: each case lays out its own.
struct Upgrade {
    Upgrade() {
        std::snprintf(ctx.szPatchDir, sizeof ctx.szPatchDir, "%s", "/volume1/upd@te");
        UPDTSelectBoardTables(ctx, 0);
        fis = root.fis_entries();
        before = root.flash();
        root.put_image("zImage", new_image("zImage", 6 * kBlock));
        root.put_image("rd.bin", new_image("rd.gz", 0x28000));
        root.put_image("AllLib.tgz", new_image("AllLib.tgz", 0x20000));
        backed_up = UPDTInitPatchInfo(ctx, fis.data(), count()) == 0 &&
                    UPDTBackupOldPartition(ctx, fis.data(), count()) == 0;
    }
    int count() const { return static_cast<int>(fis.size()); }
    int write(const std::string& faults) {
        root.set_faults(faults);
        const int result = UPDTDoPatch(ctx, fis.data(), count());
        root.set_faults("");
        return result;
    }
    // The next run's recovery, in a context as fresh as a new process's.
    int recover() {
        UPDTCONTEXT next;
        std::snprintf(next.szPatchDir, sizeof next.szPatchDir, "%s", "/volume1/upd@te");
        UPDTSelectBoardTables(next, 0);
        root.clear_requests();
        return UPDTRecoverInterruptedUpgrade(next, false);
    }

    StageRoot root;
    UPDTCONTEXT ctx;
    std::vector<VEXAFISENTRY> fis;
    std::map<std::string, std::string> before;
    bool backed_up = false;
};

TEST(Interrupted, TheJournalNamesEverySavedPartitionAndEveryWriteThatBegan) {
    Upgrade run;
    ASSERT_TRUE(run.backed_up);
    ASSERT_EQ(run.write("write mtd2 1\nwrite mtd2 2\nwrite mtd2 3\n"), -1);
    const StageRoot& root = run.root;
    const auto journal = UPDTJournalRead(run.ctx);
    ASSERT_TRUE(journal);
    EXPECT_TRUE(journal->complete);
    ASSERT_EQ(journal->saved.size(), run.fis.size());
    const UPDTSAVEDPART* config = journal->find("RedBoot Config");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->base, root.fis_entry("RedBoot Config").flash_base);
    EXPECT_EQ(config->bytes, kBlock);
    EXPECT_TRUE(UPDTSavedBackupIntact(run.ctx, *config));
    EXPECT_THAT(journal->written, testing::ElementsAre("zImage", "rd.gz"));
    // Names are kept as hex: the text holds none of them.
    EXPECT_THAT(root.read(kJournal), Not(HasSubstr("RedBoot Config")));
    EXPECT_EQ(std::filesystem::status(root.path(kJournal)).permissions(), std::filesystem::perms::owner_read |
                                                                             std::filesystem::perms::owner_write);
}

TEST(Interrupted, WhatBeganToChangeIsRestoredOnceBeforeAnythingElse) {
    struct Case {
        const char* what;
        const char* faults;  // where the write stopped
        const char* restored;
    };
    const Case cases[] = {
        {"after every write", "", "[zImage], [rd.gz], [AllLib.tgz]"},
        {"in the ramdisk's write", "erase mtd2 1\nerase mtd2 2\nerase mtd2 3\n", "[zImage], [rd.gz]"},
        {"after the kernel's entry grew", "geometry mtd2 1\n", "[zImage], [rd.gz]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Upgrade run;
        ASSERT_TRUE(run.backed_up);
        static_cast<void>(run.write(c.faults));
        EXPECT_NE(run.root.flash(), run.before);

        EXPECT_EQ(run.recover(), 0);
        EXPECT_EQ(run.root.flash(), run.before);
        EXPECT_THAT(run.root.read(kUpdateLog), HasSubstr(std::string("Restored ") + c.restored +
                                                         " as they were before the interrupted update."));
        // Restored once: a later run finds nothing left to do.
        EXPECT_EQ(run.recover(), 0);
        EXPECT_TRUE(run.root.requests("MEMERASE").empty());
    }
}

TEST(Interrupted, NothingIsWrittenWhenTheFlashWasNotTouched) {
    const std::function<void(StageRoot&)> cases[] = {
        [](StageRoot&) {},  // stopped after the backup
        [](StageRoot& r) { std::filesystem::remove_all(r.path("/volume1/upd@te/b@ckup")); },
        [](StageRoot& r) {  // stopped before the backup was complete: its last line never written
            std::string text = r.read(kJournal);
            r.write(kJournal, text.substr(0, text.rfind("complete")), 0600);
        },
        [](StageRoot& r) {  // stopped while it wrote that line
            std::string text = r.read(kJournal);
            r.write(kJournal, text.substr(0, text.rfind("complete") + 3), 0600);
        },
        [](StageRoot& r) { r.write(kJournal, "", 0600); },  // stopped as the journal was made
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Upgrade run;
        ASSERT_TRUE(run.backed_up);
        cases[i](run.root);
        EXPECT_EQ(run.recover(), 0);
        EXPECT_TRUE(run.root.requests().empty());
        EXPECT_EQ(run.root.flash(), run.before);
    }
}

// A backup anyone but this program could have written, or one that changed
// since it was saved, must not reach the flash.
TEST(Interrupted, AnUntrustedOrDamagedBackupIsNeverWritten) {
    const std::string backup = "/volume1/upd@te/b@ckup/mtd_rd.gz";
    struct Case {
        const char* what;
        std::function<void(StageRoot&)> arrange;
        int result;
        const char* logged;
    };
    const Case cases[] = {
        {"a byte of a backup changed",
         [&](StageRoot& r) {
             std::string content = r.read(backup);
             content[10] ^= 1;
             r.write(backup, content, 0600);
         },
         20, "The backup of the partition [rd.gz] is missing or damaged."},
        {"a backup missing", [&](StageRoot& r) { std::filesystem::remove(r.path(backup)); }, 20,
         "The backup of the partition [rd.gz] is missing or damaged."},
        {"a backup others may write", [&](StageRoot& r) { chmod(r.path(backup).c_str(), 0666); }, 20,
         "The backup of the partition [rd.gz] is missing or damaged."},
        {"a journal others may write", [](StageRoot& r) { chmod(r.path(kJournal).c_str(), 0622); }, 20,
         "The backup of an earlier update cannot be trusted; remove it to upgrade again."},
        {"a line the program never writes",
         [](StageRoot& r) { r.write(kJournal, r.read(kJournal) + "rm -rf /\n", 0600); }, 20,
         "The backup of an earlier update cannot be trusted; remove it to upgrade again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Upgrade run;
        ASSERT_TRUE(run.backed_up);
        ASSERT_EQ(run.write(""), 0);
        const auto written = run.root.flash();
        c.arrange(run.root);
        EXPECT_EQ(run.recover(), c.result);
        EXPECT_TRUE(run.root.requests("MEMERASE").empty());
        EXPECT_EQ(run.root.flash(), written);
        EXPECT_THAT(run.root.read(kUpdateLog), HasSubstr(c.logged));
        EXPECT_TRUE(run.root.exists(kJournal)) << "the backup is left for the maintainer";
    }
}

class InterruptedSingleDevice : public testing::Test {
protected:
    InterruptedSingleDevice() : root(vexa::test::small_msys_layout()) {}

    StageRoot root;
};

// Stopped after the re-partition: the old layout comes back, then every
// partition, since the format erased them all.
TEST_F(InterruptedSingleDevice, TheOldLayoutAndEveryPartitionAreRestored) {
    UPDTCONTEXT ctx;
    std::snprintf(ctx.szPatchDir, sizeof ctx.szPatchDir, "%s", "/volume1/upd@te");
    UPDTSelectBoardTables(ctx, 0);
    VEXAFISENTRY table[8] = {};
    ASSERT_EQ(UPDTMSysGetPartitionInfo(ctx, table), 8);
    const auto before = root.flash();
    root.put_image("zImage", new_image("zImage", 10 * kMsysBlock));
    root.put_image("AllLib.tgz", new_image("AllLib.tgz", 3 * kMsysBlock));
    ASSERT_EQ(UPDTMSysInitPatchInfo(ctx, table, 8), 0);
    ASSERT_EQ(UPDTBackupOldPartition(ctx, table, 8), 0);
    int repartitioned = 0;
    ASSERT_EQ(UPDTMSysDoPatch(ctx, table, 8, &repartitioned), 0);
    ASSERT_EQ(repartitioned, 1);

    UPDTCONTEXT next;
    std::snprintf(next.szPatchDir, sizeof next.szPatchDir, "%s", "/volume1/upd@te");
    root.clear_requests();
    EXPECT_EQ(UPDTRecoverInterruptedUpgrade(next, true), 0);
    EXPECT_THAT(root.requests("SETPARTITIONS"), testing::ElementsAre("SETPARTITIONS mtd0 4 8 8 8 1 1 1 1"));
    EXPECT_EQ(root.flash(), before);
}

}  // namespace
