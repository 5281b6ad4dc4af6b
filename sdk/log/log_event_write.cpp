#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "log/event_log_internal.hpp"
#include "vexa/kvfile.h"
#include "vexa/log.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

namespace {

using vexa::eventlog::LogClass;

constexpr int kReservedClass = 4;

// A configured size that is no positive number counts as no value: taken as
// zero it would shrink the log to nothing.
bool parse_size(const char* text, int* size) {
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || value <= 0) return false;
    *size = value > INT_MAX || errno == ERANGE ? INT_MAX : static_cast<int>(value);
    return true;
}

// Sets the maximum size in force for the class, shrinking its log when the
// settings ask for less than it holds.
int apply_max_size(const LogClass& entry) {
    int& max = vexa::eventlog::max_size();
    struct stat status {};
    if (stat(vexa::platform::path(SZF_VEXA_LOG_CONF).c_str(), &status) != 0) {
        if (VLIBLogSetLogConf() != 0) return -1;
        max = entry.default_max;
        // The event is written whether or not the log could be shrunk first:
        // the ring drops its oldest records to make room anyway.
        static_cast<void>(VEXALogChangeSize(max, entry.id));
        return 0;
    }
    if (entry.id != LOG_CLASS_SYS && entry.id != LOG_CLASS_MAN)
        VLIBSyslog(LOG_INFO, "VEXA : log file %s opened", SZF_VEXA_LOG_CONF);
    char value[11] = {};
    int size = 0;
    if (VLIBFileGetKeyValue(SZF_VEXA_LOG_CONF, entry.size_key, value, sizeof value, 0) > 0 &&
        parse_size(value, &size)) {
        max = size;
        static_cast<void>(VEXALogChangeSize(max, entry.id));  // as above
    } else {
        max = entry.default_max;
    }
    return 0;
}

// Texts are never empty in a record: an empty one is a single space, a
// missing one stays empty.
const char* as_text(const char* text) { return text && !*text ? " " : text; }

int write_event(const LogClass& entry, int level, int event, const char* text1, const char* text2,
                const char* text3, const char* text4) {
    if (apply_max_size(entry) != 0) return -1;
    char file[32] = {};
    const char* log_file =
        VLIBFileGetKeyValue(SZF_VEXA_LOG_CONF, entry.path_key, file, sizeof file, 0) > 0 ? file : entry.default_file;
    return VEXALogWriteRecord(log_file, level, event, as_text(text1), as_text(text2), as_text(text3), as_text(text4)) == 0
               ? 0
               : -1;
}

}  // namespace

extern "C" int VEXALogEventWrite(int logClass, int level, int event, const char* text1, const char* text2,
                                 const char* text3, const char* text4) {
    if (logClass < LOG_CLASS_SYS || logClass > LOG_CLASS_SUR) {
        VLIBSyslog(LOG_ERR, "logclass error!");
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const LogClass* entry = vexa::eventlog::find_class(logClass);
    if (logClass == kReservedClass || !entry) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return write_event(*entry, level, event, text1, text2, text3, text4); });
}
