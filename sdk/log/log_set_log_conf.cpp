/*
 * Writes the event log configuration file with its defaults: for each of seven log classes, one
 * line naming its file and one giving its maximum size as kDefaultMaxSize. The lines go into a
 * vexa::platform::Rewrite that is begun, filled and committed in that order, and any failure
 * returns -1 with the error set.
 */
#include <string>

#include "kvfile/kvfile_internal.hpp"
#include "log/event_log_internal.hpp"
#include "vexa/log.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"
#include "vexa/platform/rewrite.hpp"

namespace {

struct ConfLine {
    const char* key;
    const char* file;  // null: a size line
};

constexpr ConfLine kDefaults[] = {
    {"syslogfile", "/var/log/vexasys.log"},      {"syslogfilesize_MAX", nullptr},
    {"manlogfile", "/var/log/vexaman1.log"},     {"manlogfilesize_MAX", nullptr},
    {"connlogfile", "/var/log/vexaconn.log"},    {"connlogfilesize_MAX", nullptr},
    {"bkplogfile", "/var/log/vexabackup.log"},   {"bkplogfilesize_MAX", nullptr},
    {"copylogfile", "/var/log/vexacopy.log"},    {"copylogfilesize_MAX", nullptr},
    {"netbkplogfile", "/var/log/vexanetbkp.log"}, {"netbkplogfilesize_MAX", nullptr},
    {"surlogfile", "/var/log/vexasur.log"},      {"surlogfilesize_MAX", nullptr},
};

bool write_defaults(vexa::platform::Rewrite& out) {
    for (const ConfLine& line : kDefaults) {
        // A size line's value is kDefaultMaxSize as text, so such a line reads syslogfilesize_MAX,
        // a tab, an equals sign, a tab and 65536 in double quotes.
        const std::string value =
            line.file ? std::string(line.file) : std::to_string(vexa::eventlog::kDefaultMaxSize);
        if (!out.put(std::string(line.key) + "\t=\t\"" + value + "\"\n")) return false;
    }
    return true;
}

// The file is written whole through a rewrite, so a reader never finds it
// half-written; an existing file's owner and mode are kept.
int write_conf() {
    vexa::platform::Rewrite out(vexa::platform::path(SZF_VEXA_LOG_CONF), 0644);
    if (out.begin() != 0) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    if (!write_defaults(out) || out.commit() != 0) {
        VLIB_ERR(ERR_WRITE_FAILED);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VLIBLogSetLogConf(void) {
    return vexa::guarded(-1, [&] { return write_conf(); });
}
