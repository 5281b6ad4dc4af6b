// The update log keeps one entry on one line, whatever bytes the names
// inside a message hold.
#include <gtest/gtest.h>

#include <string>

#include "status.hpp"
#include "temp_root.hpp"

namespace {

TEST(UpdateLogLines, ControlBytesOfANameAreEscaped) {
    vexa::test::TempRoot root;
    UPDTLog("The patch is refused: [upd\n2026/01/01 00:00:00\tCongratulation!!\r\x1b[1A]");
    const std::string log = root.read("/var/log/vexaupdate.log");
    const std::string::size_type tab = log.find('\t');
    ASSERT_NE(tab, std::string::npos) << log;
    EXPECT_EQ(log.substr(tab + 1),
              "The patch is refused: [upd\\x0a2026/01/01 00:00:00\\x09Congratulation!!\\x0d\\x1b[1A]\n");
}

}  // namespace
