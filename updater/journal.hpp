// The journal of the backup directory: which partitions were saved
// completely (their place, size and checksum) and which changes of the flash
// began. A run killed while it wrote the flash leaves it behind, and the next
// run restores the saved partitions from it before anything else.
#ifndef UPDATER_JOURNAL_HPP
#define UPDATER_JOURNAL_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context.hpp"
#include "vexa/mtd.h"

// "<backup directory>/journal".
std::string UPDTJournalFile(const UPDTCONTEXT& ctx);

// One partition as it was before the run, and its backup file.
struct UPDTSAVEDPART {
    std::string name;
    std::uint32_t base = 0;
    std::uint32_t size = 0;
    std::uint32_t datalen = 0;
    std::uint64_t bytes = 0;  // of the backup file
    std::string sha256;       // of the backup file, lower-case hex
};

struct UPDTJOURNAL {
    std::vector<UPDTSAVEDPART> saved;
    bool complete = false;             // every partition was saved
    bool formatted = false;            // the single-device layout began to change
    std::vector<std::string> written;  // partitions whose change began, in order

    const UPDTSAVEDPART* find(std::string_view name) const;
    bool touched() const { return formatted || !written.empty(); }
};

// Each call adds one line and syncs it, so that a line the journal shows
// was on the disk before the change it announces. 0, or -1 (logged).
int UPDTJournalStart(const UPDTCONTEXT& ctx);
int UPDTJournalSaved(const UPDTCONTEXT& ctx, const VEXAFISENTRY& old, const std::string& backup_file);
int UPDTJournalComplete(const UPDTCONTEXT& ctx);
int UPDTJournalFormat(const UPDTCONTEXT& ctx);
int UPDTJournalWrite(const UPDTCONTEXT& ctx, std::string_view partition);
// The changes so far were undone: what the journal said began is void.
int UPDTJournalRestored(const UPDTCONTEXT& ctx);

// The journal of the backup directory; nullopt when there is none or it
// cannot be used. *unusable tells the second case: a journal that was not
// written by this program's user (anyone else could choose what goes onto
// the flash), or holds a line this program never writes. A last line cut
// short by a crash is left out.
std::optional<UPDTJOURNAL> UPDTJournalRead(const UPDTCONTEXT& ctx, bool* unusable = nullptr);

// The backup file of a saved partition is the one the journal describes:
// a regular file of this program's user, of that size and checksum.
bool UPDTSavedBackupIntact(const UPDTCONTEXT& ctx, const UPDTSAVEDPART& part);

#endif
