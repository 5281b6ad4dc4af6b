// The steps between the analysis and the flash write, each gated by its
// migration flag, in the order the run takes them. Only the FIS directory
// recovery and the FTP port step can stop the run.
#include "preflash.hpp"

#include "flash.hpp"
#include "vexa/syslog.h"

namespace {

// Settings conversions this build does not carry: the run must not pass over
// them in silence, and the one that may stop the run stops it.
void not_in_this_build(const char* step) {
    VLIBSyslog(LOG_ERR, "%s: this step is not available in this build", step);
}

}  // namespace

int UPDTRunPreFlashSteps(UPDTCONTEXT& ctx) {
    if (ctx.migration.fisRecovery && RecoverFISDirTable_Q20RPlus_V284(ctx) != 0) return 20;
    if (ctx.migration.below660) {
        not_in_this_build("UpdateFTPPassivePortRange");
        return 21;
    }
    const struct {
        int MigrationFlags::*flag;
        const char* step;
    } logged_only[] = {
        {&MigrationFlags::below484, "UpdateRsyncdConf"},
        {&MigrationFlags::upTo552, "CheckAndUpdateRsyncdSecrets"},
        {&MigrationFlags::below556, "CheckAndUpdateSmmspGroup"},
        {&MigrationFlags::upTo681, "the USB to local backup set step"},
        {&MigrationFlags::upTo770NetBackup, "the network backup set step"},
        {&MigrationFlags::below808, "the code-page keys step"},
    };
    for (const auto& step : logged_only) {
        if (ctx.migration.*step.flag) not_in_this_build(step.step);
    }
    return 0;
}
