// The check of a patch against its manifest and signature, after the analysis
// and before the run changes anything: not a setting is converted and not a
// partition is backed up for a patch that is damaged or not signed by a key
// the appliance trusts (docs/patch-trust.md).
#ifndef UPDATER_TRUST_CHECK_HPP
#define UPDATER_TRUST_CHECK_HPP

#include <string>
#include <vector>

#include "context.hpp"

inline constexpr int kExitUntrustedPatch = 25;

// The files of the patch the run reads: VERSION (the analysis reads it; a
// group update does not), every image of the board table that the patch
// carries (the plan writes exactly those) and "hda1.tgz" when there is one
// (moved to the volume). Single-device boards always use the standard table.
std::vector<std::string> UPDTPatchFilesRead(const UPDTCONTEXT& ctx, bool msys_board);

// Checks the patch directory with the appliance's trusted keys: 0, or
// kExitUntrustedPatch after logging why and telling the user.
int UPDTCheckPatchTrust(const UPDTCONTEXT& ctx, bool msys_board);

#endif
