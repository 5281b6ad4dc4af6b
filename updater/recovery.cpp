/*
 * Decides from the upgrade journal whether an earlier run left the flash half-changed and, if so,
 * puts the changed partitions back from their saved copies. UPDTRecoverInterruptedUpgrade reads
 * the journal and returns early when it is unusable, absent, incomplete or records no change.
 * Otherwise it picks the partitions, checks every backup before writing any, restores them through
 * the multi-device or per-partition path, and then marks the journal restored. From the journal
 * read onwards, every failure yields 20 and leaves the backup for the next run.
 */
#include "recovery.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "flash.hpp"
#include "journal.hpp"
#include "msys.hpp"
#include "plan.hpp"
#include "status.hpp"
#include "vexa/syslog.h"

namespace {

constexpr const char kFn[] = "UPDTRecoverInterruptedUpgrade";
// The result for a damaged backup or an incomplete restore; the caller passes any non-zero value
// on as the run's result.
constexpr int kExitNotRestored = 20;

// The partitions to put back, each once; on a single-device board every one
// once its layout began to change.
std::vector<std::string> partitions_to_restore(const UPDTCONTEXT& ctx, const UPDTJOURNAL& journal, bool msys_board) {
    std::vector<std::string> names;
    // On such a board a formatted flash has lost its old layout, so every partition of the
    // selected board table is restored, not only those the journal saw written.
    if (msys_board && journal.formatted) {
        for (int i = 0; i < ctx.boardCount; ++i) names.emplace_back(ctx.board[i].part);
        return names;
    }
    // A partition written twice is listed once, in the order of its first write, so it is checked
    // and restored only once.
    for (const std::string& name : journal.written) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    // Example: {"a", "b"} gives "[a], [b]"; an empty list gives an empty text.
    for (const std::string& name : names) text += (text.empty() ? "[" : ", [") + name + "]";
    return text;
}

// Every backup is checked before any is restored: finding a missing one midway would leave some
// partitions put back and others not.
bool backups_intact(const UPDTCONTEXT& ctx, const UPDTJOURNAL& journal, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const UPDTSAVEDPART* saved = journal.find(name);
        if (!saved || !UPDTSavedBackupIntact(ctx, *saved)) {
            VLIBSyslog(LOG_ERR, "%s(%d): the backup of [%s] is missing or damaged", kFn, __LINE__, name.c_str());
            UPDTLog(("The backup of the partition [" + name + "] is missing or damaged.").c_str());
            return false;
        }
    }
    return true;
}

int restore(const UPDTCONTEXT& ctx, const UPDTJOURNAL& journal, const std::vector<std::string>& names,
            bool msys_board) {
    std::vector<std::string> unrestored;
    if (msys_board) {
        // The multi-device path takes all names in one call; a non-zero result ends with 20
        // without a report of what stayed unrestored.
        if (UPDTMSysRecover(ctx, journal, names, &unrestored) != 0) return kExitNotRestored;
    } else {
        for (const std::string& name : names) {
            // find cannot be null here, because backups_intact already rejected any name without a
            // saved entry.
            if (!UPDTRestorePartition(ctx, *journal.find(name), kFn)) unrestored.push_back(name);
        }
    }
    return UPDTReportUnrestored(unrestored, kFn) == 0 ? 0 : kExitNotRestored;
}

}  // namespace

int UPDTRecoverInterruptedUpgrade(const UPDTCONTEXT& ctx_in, bool msys_board) {
    // A copy, so the board tables selected below leave the caller's context unchanged.
    UPDTCONTEXT ctx = ctx_in;
    if (msys_board) UPDTSelectBoardTables(ctx, 0);  // these boards carry the standard board's partitions
    bool unusable = false;
    const auto journal = UPDTJournalRead(ctx, &unusable);
    if (unusable) {
        // It may describe a flash half-written: neither trusted nor replaced
        // by a new backup of what the flash holds now.
        UPDTLog("The backup of an earlier update cannot be trusted; remove it to upgrade again.");
        return kExitNotRestored;
    }
    if (!journal) return 0;
    if (!journal->complete) {
        VLIBSyslog(LOG_ERR, "%s(%d): an earlier run stopped before its backup was complete; the flash was not touched",
                   kFn, __LINE__);
        return 0;
    }
    // A complete backup that records no touched partition means the flash still holds what it held
    // before.
    if (!journal->touched()) return 0;

    const std::vector<std::string> names = partitions_to_restore(ctx, *journal, msys_board);
    VLIBSyslog(LOG_ERR, "%s(%d): an earlier run was interrupted while it changed %s", kFn, __LINE__,
               listed(names).c_str());
    UPDTLog(("An earlier update was interrupted: restoring " + listed(names) + " from its backup...").c_str());
    if (!backups_intact(ctx, *journal, names)) return kExitNotRestored;
    if (const int code = restore(ctx, *journal, names, msys_board)) return code;
    // The journal is marked only after every partition is back, so an earlier failure leaves it
    // for the next run to retry.
    if (UPDTJournalRestored(ctx) != 0) return kExitNotRestored;
    UPDTLog(("Restored " + listed(names) + " as they were before the interrupted update.").c_str());
    return 0;
}
