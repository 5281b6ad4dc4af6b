// The system-log sink keeps one message on one line, whatever bytes the
// names inside it hold.
#include <syslog.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "temp_root.hpp"
#include "vexa/syslog.h"

namespace {

TEST(SyslogSink, ControlBytesOfANameAreEscapedOnOneLine) {
    struct Case {
        const char* name;
        const char* shown;
    };
    const Case cases[] = {
        {"vol\nFAKE LINE", "vol\\x0aFAKE LINE"},
        {"vol\rcover", "vol\\x0dcover"},
        {"\x1b[2Jclear", "\\x1b[2Jclear"},
        {"tab\there\x7f", "tab\\x09here\\x7f"},
        {"plain name", "plain name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        vexa::test::TempRoot root;
        VLIBSyslog(LOG_ERR, "mount of [%s] failed\n", c.name);
        EXPECT_EQ(root.syslog(), std::to_string(LOG_ERR) + " mount of [" + c.shown + "] failed\n");
    }
}

// A message without its own line feed gets one; %m still names the
// caller's errno, and the caller's errno survives the call.
TEST(SyslogSink, LineEndAndErrnoAreKept) {
    vexa::test::TempRoot root;
    errno = ENOENT;
    VLIBSyslog(LOG_WARNING, "open failed: %m");
    EXPECT_EQ(errno, ENOENT);
    VLIBSyslog(LOG_WARNING, "two\n\n");
    EXPECT_EQ(root.syslog(), std::to_string(LOG_WARNING) + " open failed: No such file or directory\n" +
                                 std::to_string(LOG_WARNING) + " two\\x0a\n");
}

}  // namespace
