// The steps between the analysis and the flash write, each gated by its
// migration flag, in the order the run takes them. Only the FIS directory
// recovery and the FTP port step can stop the run.
#include "preflash.hpp"

#include <algorithm>

#include "flash.hpp"
#include "preflash_steps.hpp"

namespace preflash {

bool has_control_byte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

namespace {

bool recover_fis_directory(UPDTCONTEXT& ctx) { return RecoverFISDirTable_Q20RPlus_V284(ctx) == 0; }

// Most steps need nothing of the run's state.
template <bool (*Run)()>
bool plain(UPDTCONTEXT&) {
    return Run();
}

struct Step {
    int MigrationFlags::*gate;
    bool (*run)(UPDTCONTEXT& ctx);
    int exit_code;  // what the run ends with when the step fails; 0: the run goes on
};

constexpr Step kSteps[] = {
    {&MigrationFlags::fisRecovery, recover_fis_directory, 20},
    {&MigrationFlags::below660, plain<UpdateFTPPassivePortRange>, 21},
    {&MigrationFlags::below484, plain<UpdateRsyncdConf>, 0},
    {&MigrationFlags::upTo552, plain<CheckAndUpdateRsyncdSecrets>, 0},
    {&MigrationFlags::below556, plain<CheckAndUpdateSmmspGroup>, 0},
    {&MigrationFlags::upTo681, plain<ConvertUsbBackupSet>, 0},
    {&MigrationFlags::upTo770NetBackup, plain<UpdateNetBackupSets>, 0},
    {&MigrationFlags::below808, plain<UpdateCodepageKeys>, 0},
};

}  // namespace

}  // namespace preflash

int UPDTRunPreFlashSteps(UPDTCONTEXT& ctx) {
    for (const preflash::Step& step : preflash::kSteps) {
        if (!(ctx.migration.*step.gate)) continue;
        if (!step.run(ctx) && step.exit_code != 0) return step.exit_code;
    }
    return 0;
}
