/*
 * Keeps the flash journal, an append-only text file in the backup directory in which each record
 * is one line, written and fsynced before the change it announces. The first line is a fixed
 * header, and later lines are saved, complete, format, write and restored records, with partition
 * names in hex. UPDTJournalStart must run first because only it creates and truncates the file;
 * every other writer only appends and fails when the file is missing. UPDTJournalRead replays the
 * lines into a UPDTJOURNAL, where a restored line voids the earlier format and write lines, and it
 * refuses a file that is not this user's or that holds a line of any other kind.
 */
#include "journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "patch_dir.hpp"
#include "plan.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/platform/rewrite.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/syslog.h"
#include "vexa/trust/patch_trust.hpp"

namespace {

// Must be the exact first line; UPDTJournalRead refuses a journal that starts otherwise.
constexpr const char* kHeader = "# flash journal 1";
// read_journal_text refuses a larger file before allocating, so a read stays bounded.
constexpr std::size_t kJournalLimit = 64 * 1024;

// Partition names come from flash and may hold any byte: in the journal they
// are hex, so that a name can neither split a line nor forge one.
std::string name_field(std::string_view name) {
    // Each byte becomes two hex digits: the name "ab" is written as "6162".
    return vexa::trust::to_hex(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
}

// Upper-case digits are refused, so each name has a single spelling in the journal.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> name_from_field(std::string_view hex) {
    // An empty, odd-length or over-long field is refused, so a decoded name is never longer than
    // VEXA_FIS_NAME_LEN bytes.
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 2 * VEXA_FIS_NAME_LEN) return std::nullopt;
    std::string name;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_digit(hex[i]);
        const int low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For example, "4a" gives 4 * 16 + 10 = 74.
        name += static_cast<char>(high * 16 + low);
    }
    return name;
}

// A file this program wrote and nobody else may have changed since.
bool ours(const struct stat& info) {
    // Group- or world-writable files are refused; being readable by others is not checked here.
    return S_ISREG(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool write_line(int fd, const std::string& line) {
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t done = write(fd, rest.data(), rest.size());
        // An interrupted write is retried, while a zero-byte write counts as failure so the loop
        // cannot spin.
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        rest.remove_prefix(static_cast<std::size_t>(done));
    }
    // The line is on the disk before the caller goes on to the change it announces.
    return fsync(fd) == 0;
}

int append(const UPDTCONTEXT& ctx, const std::string& line, int create_flags = 0) {
    const std::string file = vexa::platform::path(UPDTJournalFile(ctx));
    // Without O_CREAT in create_flags the open fails when the journal is missing; O_NOFOLLOW
    // refuses a symlink at the last component.
    const vexa::UniqueFd fd{open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | create_flags, 0600)};
    if (!fd || !write_line(fd.get(), line + "\n")) {
        // errno may come from open, write or fsync, whichever failed last.
        VLIBSyslog(LOG_ERR, "%s(%d): fail to write the journal [%s], errno = %d", "UPDTJournal", __LINE__,
                   file.c_str(), errno);
        return -1;
    }
    return 0;
}

std::string hex32(std::uint32_t value) {
    char text[16];
    // For example, 0x1f000 becomes "0x0001f000", which parse_u32 reads back through base 0.
    std::snprintf(text, sizeof text, "0x%08" PRIx32, value);
    return text;
}

bool parse_u32(const std::string& text, std::uint32_t* value) {
    char* end = nullptr;
    errno = 0;
    // Base 0 takes decimal, 0x hex or leading-zero octal; "-1" yields ULLONG_MAX and is refused by
    // the bound.
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || parsed > UINT32_MAX) return false;
    *value = static_cast<std::uint32_t>(parsed);
    return true;
}

std::optional<UPDTSAVEDPART> parse_saved(std::istringstream& fields) {
    std::string name, base, size, datalen, sha;
    std::uint64_t bytes = 0;
    // Fields in the order UPDTJournalSaved writes them: name, base, size, data length, file size,
    // digest.
    if (!(fields >> name >> base >> size >> datalen >> bytes >> sha)) return std::nullopt;
    UPDTSAVEDPART part;
    const auto decoded = name_from_field(name);
    if (!decoded || !parse_u32(base, &part.base) || !parse_u32(size, &part.size) ||
        !parse_u32(datalen, &part.datalen) || !vexa::trust::from_hex<32>(sha)) {
        return std::nullopt;
    }
    part.name = *decoded;
    part.bytes = bytes;
    part.sha256 = sha;
    return part;
}

// False for a line this program never writes: such a journal is not used.
bool parse_line(const std::string& line, UPDTJOURNAL& journal) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "saved") {
        auto part = parse_saved(fields);
        if (!part) return false;
        journal.saved.push_back(std::move(*part));
    } else if (kind == "complete") {
        journal.complete = true;
    } else if (kind == "restored") {
        // Only the changes are voided; the saved entries and the complete flag stay valid.
        journal.formatted = false;
        journal.written.clear();
    } else if (kind == "format") {
        journal.formatted = true;
    } else if (kind == "write") {
        std::string name;
        const auto decoded = (fields >> name) ? name_from_field(name) : std::nullopt;
        if (!decoded) return false;
        journal.written.push_back(*decoded);
    } else {
        return false;
    }
    std::string extra;
    // Any trailing field makes the whole line foreign.
    return !(fields >> extra);
}

// The journal's text; nullopt when there is none. *unusable is set for one
// that is not this program's own.
std::optional<std::string> read_journal_text(const std::string& file, bool& unusable) {
    // O_NONBLOCK keeps the open from hanging on a FIFO placed there; fstat then refuses it as not
    // regular.
    const vexa::UniqueFd fd{open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    struct stat info {};
    if (!fd) {
        // A missing journal is not unusable, but any other failure, such as ELOOP on a symlink,
        // is.
        unusable = errno != ENOENT;
        return std::nullopt;
    }
    // The size is checked here, before the buffer is sized from it.
    if (fstat(fd.get(), &info) != 0 || !ours(info) || info.st_size > static_cast<off_t>(kJournalLimit)) {
        VLIBSyslog(LOG_ERR, "%s(%d): the journal [%s] was not written by this program; it is not used",
                   "UPDTJournalRead", __LINE__, file.c_str());
        unusable = true;
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    // A single read must return the whole file; a short read makes the journal unusable.
    if (read(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        unusable = true;
        return std::nullopt;
    }
    return text;
}

}  // namespace

// The first entry with the name wins, and later duplicates are never returned.
const UPDTSAVEDPART* UPDTJOURNAL::find(std::string_view name) const {
    for (const UPDTSAVEDPART& part : saved) {
        if (part.name == name) return &part;
    }
    return nullptr;
}

std::string UPDTJournalFile(const UPDTCONTEXT& ctx) { return UPDTBackupDir(ctx) + "/journal"; }

int UPDTJournalStart(const UPDTCONTEXT& ctx) {
    // O_TRUNC drops any earlier journal; syncing the directory makes the new entry itself survive
    // a crash.
    if (append(ctx, kHeader, O_CREAT | O_TRUNC) != 0) return -1;
    return vexa::platform::sync_directory(vexa::platform::path(UPDTBackupDir(ctx))) ? 0 : -1;
}

int UPDTJournalSaved(const UPDTCONTEXT& ctx, const VEXAFISENTRY& old, const std::string& backup_file) {
    // dd leaves its output in the page cache, with the mode the umask gives:
    // the backup reaches the disk, readable by this program alone, before
    // the journal counts it.
    const std::string real = vexa::platform::path(backup_file);
    const vexa::UniqueFd fd{open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    const std::string name = UPDTFisName(old);
    if (!fd || fchmod(fd.get(), 0600) != 0 || fsync(fd.get()) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to sync the backup [%s], errno = %d", "UPDTJournalSaved", __LINE__,
                   real.c_str(), errno);
        return -1;
    }
    // Hashed only after the sync, so the recorded size and digest describe what reached the disk.
    const auto hashed = vexa::trust::hash_file(real, name);
    if (!hashed) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to read the backup [%s]", "UPDTJournalSaved", __LINE__, real.c_str());
        return -1;
    }
    // For example "saved 6162 0x00020000 0x00010000 0x00008000 32768 <64 hex digits>", in the
    // order parse_saved expects.
    return append(ctx, "saved " + name_field(name) + " " + hex32(old.flash_base) + " " + hex32(old.size) + " " +
                           hex32(old.data_length) + " " + std::to_string(hashed->size) + " " +
                           vexa::trust::to_hex(hashed->sha256));
}

int UPDTJournalComplete(const UPDTCONTEXT& ctx) {
    // Syncing the directory first makes every backup file's entry durable before complete is
    // recorded.
    if (!vexa::platform::sync_directory(vexa::platform::path(UPDTBackupDir(ctx)))) return -1;
    return append(ctx, "complete");
}

int UPDTJournalFormat(const UPDTCONTEXT& ctx) { return append(ctx, "format"); }

int UPDTJournalWrite(const UPDTCONTEXT& ctx, std::string_view partition) {
    return append(ctx, "write " + name_field(partition));
}

int UPDTJournalRestored(const UPDTCONTEXT& ctx) { return append(ctx, "restored"); }

std::optional<UPDTJOURNAL> UPDTJournalRead(const UPDTCONTEXT& ctx, bool* unusable) {
    bool ignored = false;
    // bad aliases the caller's flag or a local, so the code below can always set it.
    bool& bad = unusable ? *unusable : ignored;
    bad = false;
    const std::string file = vexa::platform::path(UPDTJournalFile(ctx));
    const auto text = read_journal_text(file, bad);
    // Empty: the run stopped as it began its backup, before the first line.
    if (!text || text->empty()) return std::nullopt;
    std::istringstream lines(*text);
    std::string line;
    UPDTJOURNAL journal;
    std::size_t consumed = 0;
    bool header = true;
    while (std::getline(lines, line)) {
        // Each line counts one extra byte for its newline. For "# flash journal 1\ncomp" (22
        // bytes), the header brings consumed to 18, then "comp" makes it 23, beyond 22, so the cut
        // line is dropped.
        consumed += line.size() + 1;
        if (consumed > text->size()) break;  // the last line, cut short by a crash
        // Only the first line is compared with the header; every later one goes through
        // parse_line.
        if (header ? line != kHeader : !parse_line(line, journal)) {
            VLIBSyslog(LOG_ERR, "%s(%d): the journal [%s] holds a line this program never writes; it is not used",
                       "UPDTJournalRead", __LINE__, file.c_str());
            bad = true;
            return std::nullopt;
        }
        header = false;
    }
    // A journal holding only its header gives an empty UPDTJOURNAL, not nullopt.
    return journal;
}

bool UPDTSavedBackupIntact(const UPDTCONTEXT& ctx, const UPDTSAVEDPART& part) {
    const std::string real = vexa::platform::path(UPDTBackupFile(ctx, part.name));
    struct stat info {};
    // lstat makes a symlink fail the regular-file test in ours.
    if (lstat(real.c_str(), &info) != 0 || !ours(info)) return false;
    const auto hashed = vexa::trust::hash_file(real, part.name);
    // Both the byte count and the digest must match what the saved line recorded.
    return hashed && hashed->size == part.bytes && vexa::trust::to_hex(hashed->sha256) == part.sha256;
}
