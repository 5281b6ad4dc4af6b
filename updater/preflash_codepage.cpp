// Old firmware kept code pages as numbers; the new one keeps the three-letter
// code of the language they serve.
#include <cstdlib>
#include <string>

#include "preflash_steps.hpp"
#include "vexa/kvfile.h"
#include "vexa/lock.h"
#include "vexa/support/named_lock.hpp"
#include "vexa/syslog.h"

namespace preflash {

namespace {

constexpr const char* kStep = "UpdateCodepageKey";

struct CodePage {
    long number;
    const char* code;
};

constexpr CodePage kCodePages[] = {
    {852, "plk"}, {866, "rus"}, {932, "jpn"}, {936, "chs"}, {949, "krn"}, {950, "cht"}, {1254, "trk"},
};

// Every other number, and text that is none (a code converted before), is
// the western code page.
const char* language_code(long number) {
    for (const CodePage& page : kCodePages) {
        if (page.number == number) return page.code;
    }
    return "enu";
}

}  // namespace

bool UpdateCodepageKey(const char* key) {
    char value[8] = {};
    if (VLIBFileGetKeyValue(kVexaInfo, key, value, sizeof value, 0) <= 0) value[0] = '\0';
    const char* code = language_code(std::strtol(value[0] ? value : "850", nullptr, 10));
    if (VEXAINFOSetKeyValue(key, code) != 0) {
        VLIBSyslog(LOG_ERR, "%s (%d) Failed to set key [%s] to value [%s]", kStep, __LINE__, key, code);
        return false;
    }
    return true;
}

bool UpdateCodepageKeys() {
    // Held over every read and write of the step when it can be had; each
    // write takes it in any case.
    const vexa::NamedLock lock(LK_VEXAINFO);
    bool ok = UpdateCodepageKey("codepage");
    ok = UpdateCodepageKey("codepage_mediaservice") && ok;
    if (lock.held()) static_cast<void>(VLIBFileRemoveKey(kVexaInfo, "codepage_apple"));
    return ok;
}

}  // namespace preflash
