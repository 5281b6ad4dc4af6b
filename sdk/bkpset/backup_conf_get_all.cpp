/*
 * Reads every backup set of one kind from its set file into a newly allocated array of records.
 * get_all first counts section headers to size the array, then streams the file line by line
 * through a SetReader. The reader gathers each set's key=value lines into a hash and, at the next
 * header or at the end of the file, builds a record from the set name and that hash. Sets owns the
 * array and frees whatever was built unless release hands it to the caller. Kind supplies the
 * file, the allocator, the free function and the logging rule for net or local sets.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "bkpset/bkpset_internal.hpp"
#include "kvfile/kvfile_internal.hpp"
#include "vexa/bkpset.h"
#include "vexa/platform/platform.hpp"
#include "vexa/section.h"
#include "vexa/share.h"
#include "vexa/str.h"
#include "vexa/support/raii.hpp"
#include "vexa/support/shown.hpp"
#include "vexa_private.h"

namespace {

using vexa::bkpset::UniqueHash;
using vexa::bkpset::UniqueList;

// Holds everything that differs between net and local sets. alloc receives a set name with its
// collected keys; free_all receives the array and how many records it holds.
template <class Record>
struct Kind {
    const char* file;
    Record* (*alloc)(const char*, const VLIBSzHash*);
    void (*free_all)(Record**, int);
    const char* alloc_name;
    // Lines of the network sets may be pieces of server passwords.
    bool secret_lines;
};
constexpr Kind<NETBKP_CONF> kNet{SZF_NETBKP_CONF, VEXANetBkpConfAlloc, VEXANetBkpConfFreeAll, "VEXANetBkpConfAlloc",
                                 true};
constexpr Kind<LOCALBKP_CONF> kLocal{SZF_LOCALBKP_CONF, VEXALocalBkpConfAlloc, VEXALocalBkpConfFreeAll,
                                     "VEXALocalBkpConfAlloc", false};

// The array of records being read: its records and itself are freed unless
// handed to the caller.
template <class Record>
class Sets {
public:
    // calloc zeroes every slot. A failed allocation leaves array_ null, which operator bool
    // reports and get_all checks before any add.
    Sets(const Kind<Record>& kind, int capacity)
        : kind_(kind), capacity_(capacity),
          array_(static_cast<Record**>(std::calloc(static_cast<size_t>(capacity), sizeof(Record*)))) {}
    // With no records built, only the array itself is freed; otherwise the kind's free_all
    // receives the array and its built count.
    ~Sets() {
        if (built_ > 0) kind_.free_all(array_, built_);
        else std::free(array_);
    }
    Sets(const Sets&) = delete;
    Sets& operator=(const Sets&) = delete;

    explicit operator bool() const { return array_ != nullptr; }
    int built() const { return built_; }
    int capacity() const { return capacity_; }
    bool full() const { return built_ >= capacity_; }
    // add does not check capacity. The reader calls room(), which tests full(), before each build.
    void add(Record* record) { array_[built_++] = record; }
    // Resetting built_ along with nulling array_ keeps the destructor from freeing records that
    // now belong to the caller.
    Record** release() {
        built_ = 0;
        return std::exchange(array_, nullptr);
    }

private:
    const Kind<Record>& kind_;
    int capacity_;
    Record** array_;
    int built_ = 0;
};

// Turns the lines of a set file into records. It owns the hash of the current set's keys and a
// work list used to split lines, and it appends each built record to the shared Sets.
template <class Record>
class SetReader {
public:
    SetReader(const Kind<Record>& kind, Sets<Record>& sets, PVLIBSzHash hash, PVLIBSzList work)
        : kind_(kind), sets_(sets), hash_(hash), work_(work) {}

    // Takes one line of the file. False when the reading fails.
    bool take(const char* line, std::string_view raw) {
        // A header closes the set being read and opens the next one.
        if (VLIBFileIsSection(raw.data(), static_cast<int>(raw.size()))) return take_header(line);
        // Lines outside a named set belong to none.
        if (current_.empty()) return true;
        return take_entry(line);
    }

    // Builds the record of the last set. False when that fails.
    bool finish() {
        // The last set has no header after it, so its record is built here. When no set is open,
        // only the room check applies.
        if (!room()) return false;
        return current_.empty() || build();
    }

private:
    // The array has exactly as many slots as the headers VEXABackupConfSectionCount counted, so
    // this check runs before each build.
    bool room() const {
        if (!sets_.full()) return true;
        // More headers than counted: the file changed while it was read.
        VLIBSyslog(LOG_ERR, "%s:%d iCount [%d] >= cBkpset [%d].", VEXA_SOURCE, __LINE__, sets_.built(),
                   sets_.capacity());
        VLIB_ERR(ERR_BAD_FORMAT);
        return false;
    }

    bool build() {
        Record* record = kind_.alloc(current_.c_str(), hash_.get());
        if (!record) {
            VLIBSyslog(LOG_ERR, "%s:%d %s() failed!! szCurSetName=[%s], idx=[%d], errno=[0x%04X]", VEXA_SOURCE,
                       __LINE__, kind_.alloc_name, vexa::shown(current_).c_str(), sets_.built(), VLIBErrGet());
            return false;
        }
        sets_.add(record);
        return true;
    }

    bool take_header(const char* line) {
        if (!room()) return false;
        // The previous set is built from the hash before the hash is cleared for the new set.
        if (!current_.empty() && !build()) return false;
        char name[BKPSET_NAME_MAX + 1];
        // When the name cannot be parsed it becomes empty. The set's lines are then skipped and no
        // record is built for it, so fewer records than headers can result.
        if (VEXAShareParseSectionName(line, name, sizeof name) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d Failed to parse section name[%s], errno=[0x%04X]", VEXA_SOURCE, __LINE__,
                       vexa::shown(line).c_str(), VLIBErrGet());
            name[0] = '\0';
        }
        current_ = name;
        VLIBSzHashClear(hash_.get());
        return true;
    }

    bool take_entry(const char* line) {
        std::string text(line);
        // Trims a copy in place. A negative result is a failure; 0 is a blank line, which is
        // skipped.
        const int length = VLIBStrTrimSpace(text.data(), nullptr);
        if (length < 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VLIBStrTrimSpace() failed! szInput[%s], errno=[0x%04X]", VEXA_SOURCE,
                       __LINE__, shown_line(line).c_str(), VLIBErrGet());
            return false;
        }
        if (length == 0) return true;
        VLIBSzListClear(work_.get());
        // A line that will not split is logged and passed over; reading goes on.
        if (!split(text.c_str())) {
            VLIBSyslog(LOG_ERR, "%s:%d VLIBStrSepPair [%s] failed!! errno=[0x%04X]", VEXA_SOURCE, __LINE__,
                       shown_line(text.c_str()).c_str(), VLIBErrGet());
            return true;
        }
        // VLIBSzHashSetValue takes the hash by address and may replace it. Ownership is released
        // for the call and taken back from the result even when the call fails.
        PVLIBSzHash raw = hash_.release();
        const int set = VLIBSzHashSetValue(&raw, SzVLIBSzListGet(work_.get(), 0), SzVLIBSzListGet(work_.get(), 1));
        hash_.reset(raw);
        if (set < 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VLIBSzHashSetValue() failed. errno=[0x%04X]", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return false;
        }
        return true;
    }

    // Key and value into the work list. A key holding a carriage return can
    // be no key of a set; its line is passed over like one without "=".
    bool split(const char* text) {
        // Handles the work list the same way as the hash: it is released for the call and taken
        // back afterwards, because VLIBStrSepPair may replace it.
        PVLIBSzList raw = work_.release();
        const int split = VLIBStrSepPair(text, &raw);
        work_.reset(raw);
        if (split != 0) return false;
        if (std::strchr(SzVLIBSzListGet(work_.get(), 0), '\r')) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return false;
        }
        return true;
    }

    // Net lines can hold passwords, so only their length is logged, for example "(14 bytes not
    // shown)"; local lines are shown.
    std::string shown_line(const char* line) const {
        if (!kind_.secret_lines) return vexa::shown(line);
        return "(" + std::to_string(std::strlen(line)) + " bytes not shown)";
    }

    const Kind<Record>& kind_;
    Sets<Record>& sets_;
    UniqueHash hash_;
    UniqueList work_;
    std::string current_;  // the name of the set being read; empty: none
};

// Returns the number of records built and writes the array to out only when there is at least one.
// The caller has already set out to null.
template <class Record>
int get_all(void* out, const Kind<Record>& kind) {
    const int count = VEXABackupConfSectionCount(kind.file);
    if (count < 0) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXABackupConfSectionCount() failed!! errno=[0x%04X]", VEXA_SOURCE, __LINE__,
                   VLIBErrGet());
        return -1;
    }
    // A set file that does not exist counts as 0 sections, so it yields 0 with no array.
    if (count == 0) return 0;

    Sets<Record> sets(kind, count);
    UniqueHash hash{VLIBSzHashAlloc(vexa::bkpset::kHashArea)};
    UniqueList work{PslVLIBSzListAlloc(512)};
    // All three allocations are checked together; any that succeeded are freed by their owners on
    // return.
    if (!sets || !hash || !work) {
        VLIBSyslog(LOG_ERR, "%s:%d out of memory!!", VEXA_SOURCE, __LINE__);
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    // The file is opened again after counting. If headers were added in between, room() fails with
    // ERR_BAD_FORMAT.
    vexa::UniqueFile in{std::fopen(vexa::platform::path(kind.file).c_str(), "re")};
    if (!in) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }

    // From here the reader owns the hash and the work list.
    SetReader<Record> reader(kind, sets, hash.release(), work.release());
    vexa::kvfile::LineReader lines(in.get());
    while (lines.next()) {
        // On an early return, Sets frees the records built so far.
        if (!reader.take(lines.c_str(), lines.line())) return -1;
    }
    // next() stopping before end of file means a read error, not a clean end.
    if (!lines.at_end()) {
        VLIB_ERR(ERR_READ_FAILED);
        return -1;
    }
    if (!reader.finish()) return -1;

    // Sections without a usable name give no set; no set, no list.
    const int built = sets.built();
    // When nothing was built, Sets frees the empty array and out stays null.
    if (built > 0) *static_cast<Record***>(out) = sets.release();
    return built;
}

}  // namespace

// Any type other than BACKUP_TYPE_NETBKP reads the local sets. The out pointer is set to null
// first, so it stays null on failure and when no set is found.
extern "C" int VEXABackupConfGetAll(void* ppList, int type) {
    if (!ppList) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        if (type == BACKUP_TYPE_NETBKP) {
            *static_cast<PNETBKP_CONF**>(ppList) = nullptr;
            return get_all(ppList, kNet);
        }
        *static_cast<PLOCALBKP_CONF**>(ppList) = nullptr;
        return get_all(ppList, kLocal);
    });
}
