// The mail submission group gains "admin" without losing a member; code pages
// become language codes; both edit shared files only under their locks.
#include <string>

#include "preflash_fixture.hpp"
#include "preflash_steps.hpp"

namespace {

using vexa::test::kGroup;
using vexa::test::kOldGroup;
using vexa::test::kVexaInfo;
using vexa::test::PreFlashTest;

// Rows give where "admin" goes: after "postfix" when that member is there, before "nobody" when it
// leads, otherwise at the end, so "nobody,postfix" gains it last. Members are matched whole, so
// "sysadmin" and "nobodyelse" do not count as "admin" or "nobody", while "Admin" already counts
// and leaves the line alone. An empty member list gains ",admin".
TEST_F(PreFlashTest, SmmspGroupGainsAdminAndKeepsEveryMember) {
    struct Case {
        const char* line;
        // An empty string means the whole file must stay byte for byte as it was.
        const char* after;  // "" when unchanged
        // The step's return; the rows where it is false must still leave the file unchanged.
        bool ok;
    };
    const Case cases[] = {
        {"smmsp:x:25:postfix,nobody", "smmsp:x:25:postfix,admin,nobody", true},
        {"smmsp:x:25:postfix", "smmsp:x:25:postfix,admin", true},
        {"smmsp:x:25:nobody", "smmsp:x:25:admin,nobody", true},
        {"smmsp:x:25:nobody,postfix", "smmsp:x:25:nobody,postfix,admin", true},
        {"smmsp:x:25:postfix,nobodyelse", "smmsp:x:25:postfix,nobodyelse,admin", true},
        {"smmsp:x:25:sysadmin,nobody", "smmsp:x:25:sysadmin,admin,nobody", true},
        {"smmsp:x:25:", "smmsp:x:25:,admin", true},
        {"smmsp:x:25:admin", "", true},
        {"smmsp:x:25:postfix,Admin,nobody", "", true},
        {"smmsp:x:25", "", false},              // no member field
        {"smmsp:x:25:post\tfix\r", "", false},  // control bytes stay out of the rewritten line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The group line sits between two others, and the users line lists "smmspuser", so each
        // row also shows that only the line keyed "smmsp:" is rewritten.
        const std::string before = std::string("root:x:0:\n") + c.line + "\nusers:x:100:smmspuser\n";
        root->write(kGroup, before);
        EXPECT_EQ(preflash::CheckAndUpdateSmmspGroup(), c.ok) << root->syslog();
        // Only the first byte of the expected line is tested: an empty one selects the untouched
        // file.
        const std::string after = *c.after ? std::string("root:x:0:\n") + c.after + "\nusers:x:100:smmspuser\n"
                                           : before;
        EXPECT_EQ(root->read(kGroup), after);
    }
}

// Without a "smmsp:" line the step fails before writing, and the log names the lookup's key and
// its error code.
TEST_F(PreFlashTest, MissingSmmspGroupIsLoggedAndNothingWritten) {
    root->write(kGroup, "root:x:0:\nusers:x:100:\n");
    EXPECT_FALSE(preflash::CheckAndUpdateSmmspGroup());
    EXPECT_EQ(root->read(kGroup), "root:x:0:\nusers:x:100:\n");
    EXPECT_TRUE(logged("updater (CheckAndUpdateSmmspGroup):")) << root->syslog();
    EXPECT_TRUE(logged("VLIBFileGetLine() failed! file=[/etc/group] key=[smmsp:] errno=[0x2000]")) << root->syslog();
}

// Each known code page maps to a three-letter code; anything else falls back to "enu", including
// 850, 437, a value that is already a code such as "chs", a missing key and an eight-digit value.
TEST_F(PreFlashTest, CodePagesBecomeLanguageCodes) {
    struct Case {
        const char* value;  // nullptr: no such key
        const char* code;
    };
    const Case cases[] = {
        {"852", "plk"}, {"866", "rus"},  {"932", "jpn"},      {"936", "chs"}, {"949", "krn"},
        {"950", "cht"}, {"1254", "trk"}, {"850", "enu"},      {"437", "enu"}, {"chs", "enu"},
        {nullptr, "enu"}, {"12345678", "enu"},  // too long for a code page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "absent");
        std::string info = "hostname=\"DiskDock\"\n";
        if (c.value) {
            info += std::string("codepage=\"") + c.value + "\"\ncodepage_mediaservice=\"" + c.value + "\"\n";
        }
        // The tail repeats codepage_apple and adds a language key; no expected file keeps
        // codepage_apple, so every codepage_apple line goes, whatever its value.
        root->write(kVexaInfo, info + "codepage_apple=\"10000\"\nlanguage=\"enu\"\ncodepage_apple=\"1\"\n");
        EXPECT_TRUE(preflash::UpdateCodepageKeys()) << root->syslog();
        const std::string code = c.code;
        // Keys that exist are rewritten in place, while missing keys are appended after the last
        // line, which puts them behind "language".
        EXPECT_EQ(root->read(kVexaInfo), c.value ? "hostname=\"DiskDock\"\ncodepage=\"" + code +
                                                       "\"\ncodepage_mediaservice=\"" + code + "\"\nlanguage=\"enu\"\n"
                                                 : "hostname=\"DiskDock\"\nlanguage=\"enu\"\ncodepage=\"" + code +
                                                       "\"\ncodepage_mediaservice=\"" + code + "\"\n");
    }
}

// Another program that edits vexainfo or the group file holds their locks:
// with the locks out of reach nothing is written, and the steps say so.
TEST_F(PreFlashTest, SharedFilesAreEditedOnlyUnderTheirLocks) {
    // A plain file at /tmp/lock puts both steps' locks out of reach.
    root->write("/tmp/lock", "");
    const auto before = settings();
    EXPECT_FALSE(preflash::UpdateCodepageKeys());
    EXPECT_FALSE(preflash::CheckAndUpdateSmmspGroup());
    EXPECT_EQ(settings(), before);
    EXPECT_TRUE(logged("3 UpdateCodepageKey (")) << root->syslog();
    // The fixture's old settings hold 936 and 932, so the refused values are "chs" and "jpn".
    EXPECT_TRUE(logged("Failed to set key [codepage] to value [chs]")) << root->syslog();
    EXPECT_TRUE(logged("Failed to set key [codepage_mediaservice] to value [jpn]")) << root->syslog();
    EXPECT_TRUE(logged("lock /etc/group failed!")) << root->syslog();
    // The group file is checked against the fixture's own copy too, not only against the snapshot
    // taken before.
    EXPECT_EQ(root->read(kGroup), kOldGroup);
}

}  // namespace
