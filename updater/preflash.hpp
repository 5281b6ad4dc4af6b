// The steps that convert settings before the flash is written.
#ifndef UPDATER_PREFLASH_HPP
#define UPDATER_PREFLASH_HPP

#include "context.hpp"

// Each step gated by its migration flag: 0, or the run's exit code (20, 21).
int UPDTRunPreFlashSteps(UPDTCONTEXT& ctx);

#endif
