/*
 * Decides whether the patch directory may be used before the run changes anything. It loads the
 * appliance's keys, lists the patch files the run reads, and hands both to check_patch. A
 * rejection, or keys that exist but of which none can be read, logs the reason, sets the user
 * message and returns 25.
 */
#include "trust_check.hpp"

#include "patch_dir.hpp"
#include "plan.hpp"
#include "status.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/support/shown.hpp"
#include "vexa/syslog.h"
#include "vexa/trust/patch_trust.hpp"

namespace {

constexpr const char* kRefusedMessage =
    "The upgrade patch is damaged or not signed by a trusted key. Please download the patch again.";

// The keys of the appliance. A key file or folder that cannot be used still
// says the appliance means to take signed patches only: with nothing usable
// left, every patch is refused rather than every patch accepted.
bool load_keys(std::vector<vexa::trust::PublicKey>* keys) {
    std::vector<std::string> skipped;
    *keys = vexa::trust::load_trusted_keys(vexa::trust::kTrustedKeyDir, &skipped);
    for (const std::string& name : skipped) {
        VLIBSyslog(LOG_ERR, "%s(%d): trusted key [%s] of [%s] cannot be used", "UPDTCheckPatchTrust", __LINE__,
                   vexa::shown(name).c_str(), vexa::trust::kTrustedKeyDir);
    }
    // False only when no key loaded yet some were skipped; with no key files at all the check
    // still runs, with an empty key list.
    return !keys->empty() || skipped.empty();
}

int refuse(const std::string& why) {
    // The user sees only the fixed sentence; the escaped reason goes to the syslog and the update
    // log.
    const std::string reason = vexa::shown(why);
    VLIBSyslog(LOG_ERR, "%s(%d): the patch is refused: %s", "UPDTCheckPatchTrust", __LINE__, reason.c_str());
    UPDTLog(("The patch is refused: " + reason).c_str());
    UPDTSetExtraMessage(kRefusedMessage);
    return kExitUntrustedPatch;
}

void log_checked(const vexa::trust::Verdict& verdict, bool trusted) {
    std::string line = "The patch manifest was checked";
    if (verdict.signer) {
        line += std::string(", signed by ") + (trusted ? "the trusted key " : "the key ") +
                vexa::trust::to_hex(*verdict.signer);
    } else {
        line += ", unsigned";
    }
    VLIBSyslog(LOG_ERR, "%s(%d): %s", "UPDTCheckPatchTrust", __LINE__, line.c_str());
    UPDTLog(line.c_str());
}

}  // namespace

std::vector<std::string> UPDTPatchFilesRead(const UPDTCONTEXT& ctx, bool msys_board) {
    // Copied so that selecting the single-device table leaves the caller's context untouched; file
    // paths still come from ctx.
    UPDTCONTEXT board = ctx;
    if (msys_board) UPDTSelectBoardTables(board, 0);
    std::vector<std::string> names;
    if (!ctx.blGroupUpdate) names.emplace_back("VERSION");
    for (int i = 0; i < board.boardCount; ++i) {
        if (UPDTExists(UPDTPatchFilePath(ctx, board.board[i].file))) names.emplace_back(board.board[i].file);
    }
    if (UPDTExists(UPDTPatchFilePath(ctx, "hda1.tgz"))) names.emplace_back("hda1.tgz");
    return names;
}

int UPDTCheckPatchTrust(const UPDTCONTEXT& ctx, bool msys_board) {
    std::vector<vexa::trust::PublicKey> keys;
    if (!load_keys(&keys)) return refuse("no trusted key of this appliance can be read");
    const vexa::trust::Verdict verdict = vexa::trust::check_patch(
        vexa::platform::path(ctx.szPatchDir), UPDTPatchFilesRead(ctx, msys_board), keys);
    if (!verdict.accepted) return refuse(verdict.reason);
    // The logged line calls the signer trusted whenever any key was loaded.
    if (verdict.had_manifest) log_checked(verdict, !keys.empty());
    return 0;
}
