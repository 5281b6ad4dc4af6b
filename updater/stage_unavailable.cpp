// Stages this build does not carry yet. Each logs that it is missing and fails
// the way the run expects that stage to fail, so no run ever reports a success
// it did not have. A stage's own source file replaces its entry here.
#include "globals.hpp"
#include "stages.hpp"
#include "vexa/syslog.h"

namespace {

int unavailable(const char* stage, int result) {
    VLIBSyslog(LOG_ERR, "%s: this stage is not available in this build", stage);
    return result;
}

}  // namespace

int UPDTRunPreFlashSteps() {
    if (gMigration.fisRecovery) return unavailable("UPDTRunPreFlashSteps", 20);
    if (gMigration.below660) return unavailable("UPDTRunPreFlashSteps", 21);
    return 0;
}

