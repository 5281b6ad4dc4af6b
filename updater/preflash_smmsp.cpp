// The mail submission group of the new firmware has "admin" among its
// members; "nobody", which old firmware kept last, stays last.
#include <strings.h>

#include <optional>
#include <string>
#include <string_view>

#include "preflash_steps.hpp"
#include "vexa/error.h"
#include "vexa/kvfile.h"
#include "vexa/lock.h"
#include "vexa/support/named_lock.hpp"
#include "vexa/syslog.h"

namespace preflash {

namespace {

constexpr const char* kStep = "CheckAndUpdateSmmspGroup";
constexpr const char* kGroupFile = "/etc/group";
constexpr const char* kGroupKey = "smmsp:";

// Where the member list of a group line begins: after its third ":". npos
// when the line has no member field.
size_t members_start(std::string_view line) {
    size_t at = 0;
    for (int field = 0; field < 3; ++field) {
        at = line.find(':', at);
        if (at == std::string_view::npos) return at;
        ++at;
    }
    return at;
}

// Account names are the same in any letter case.
bool lists_admin(std::string_view members) {
    for (size_t start = 0;;) {
        const size_t end = members.find(',', start);
        const std::string_view member = members.substr(start, end - start);
        if (member.size() == 5 && strncasecmp(member.data(), "admin", 5) == 0) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

// The line with "admin" added: before a last member "nobody", else at the
// end. Nothing when "admin" is a member already.
std::optional<std::string> with_admin(const std::string& line, size_t members) {
    const std::string_view list = std::string_view(line).substr(members);
    if (lists_admin(list)) return std::nullopt;
    const size_t comma = list.rfind(',');
    const size_t last = comma == std::string_view::npos ? members : members + comma + 1;
    if (std::string_view(line).substr(last) == "nobody") return line.substr(0, last) + "admin,nobody";
    return line + ",admin";
}

}  // namespace

bool CheckAndUpdateSmmspGroup() {
    const vexa::NamedLock lock(LK_GR);
    if (!lock.held()) {
        VLIBSyslog(LOG_ERR, "%s (%s):%d lock %s failed! errno=[0x%04X]", kSource, kStep, __LINE__, kGroupFile,
                   VLIBErrGet());
        return false;
    }
    char buffer[1024] = {};
    if (VLIBFileGetLine(kGroupFile, kGroupKey, buffer, sizeof buffer, OP_FIND_PREFIX) <= 0) {
        VLIBSyslog(LOG_ERR, "%s (%s):%d VLIBFileGetLine() failed! file=[%s] key=[%s] errno=[0x%04X]", kSource, kStep,
                   __LINE__, kGroupFile, kGroupKey, VLIBErrGet());
        return false;
    }
    const std::string line = buffer;
    const size_t members = members_start(line);
    if (members == std::string::npos || has_control_byte(line)) {
        VLIBSyslog(LOG_ERR, "%s (%s):%d malformed line in %s! key=[%s]", kSource, kStep, __LINE__, kGroupFile,
                   kGroupKey);
        return false;
    }
    const std::optional<std::string> changed = with_admin(line, members);
    if (!changed) return true;
    if (VLIBFileSetLine(kGroupFile, kGroupKey, changed->c_str(), OP_FIND_PREFIX) != 1) {
        VLIBSyslog(LOG_ERR, "%s (%s):%d VLIBFileSetLine() write %s failed! key=[%s] errno=[0x%04X]", kSource, kStep,
                   __LINE__, kGroupFile, kGroupKey, VLIBErrGet());
        return false;
    }
    return true;
}

}  // namespace preflash
