// What the backup set functions share: the field tables of both kinds of
// set, turning a section's keys into a record and a record into the entries
// of its section, and the write of one set. Helpers that cannot fail in more
// than one way return null or false; the write records its own failures.
#ifndef VEXA_BKPSET_INTERNAL_HPP
#define VEXA_BKPSET_INTERNAL_HPP

#include <sys/types.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vexa/bkpset.h"
#include "vexa/hash.h"
#include "vexa/strlist.h"

namespace vexa::bkpset {

struct HashFree {
    void operator()(PVLIBSzHash hash) const noexcept { VLIBSzHashFree(hash); }
};
using UniqueHash = std::unique_ptr<VLIBSzHash, HashFree>;

struct ListFree {
    void operator()(PVLIBSzList list) const noexcept { VLIBSzListFree(list); }
};
using UniqueList = std::unique_ptr<VLIBSzList, ListFree>;

// Size of the string area a set's keys are collected in.
inline constexpr int kHashArea = 1024;

template <class Record>
struct StringField {
    const char* key;
    char* Record::*member;
};

template <class Record>
struct IntField {
    const char* key;
    int Record::*member;
    int fallback;  // the value of an absent key
};

// The attributes of each kind of set, in the order they are written.
inline constexpr StringField<NETBKP_CONF> kNetStrings[] = {
    {"bkp_server", &NETBKP_CONF::szServer},       {"bkp_ip", &NETBKP_CONF::szServerIP},
    {"bkp_auth_user", &NETBKP_CONF::szAuthUser},  {"server_pass", &NETBKP_CONF::szServerPass},
    {"last_bkp_time", &NETBKP_CONF::szLastBkpTime}, {"bkp_module", &NETBKP_CONF::szModule},
    {"server_pass2", &NETBKP_CONF::szServerPass2}, {"bkp_shares", &NETBKP_CONF::szBkpShares},
    {"bkp_apps", &NETBKP_CONF::szBkpApps},
};
inline constexpr IntField<NETBKP_CONF> kNetInts[] = {
    {"last_bkp_status", &NETBKP_CONF::lastBkpStatus, -1}, {"ssh", &NETBKP_CONF::ssh, 0},
    {"server_type", &NETBKP_CONF::serverType, 1},         {"blockbkp", &NETBKP_CONF::blockBkp, 0},
    {"incrbkp", &NETBKP_CONF::incrBkp, 0},
};
// "dest_type" comes first and is neither: see dest_type_of.
inline constexpr const char* kDestTypeKey = "dest_type";
inline constexpr StringField<LOCALBKP_CONF> kLocalStrings[] = {
    {"dest_share", &LOCALBKP_CONF::szDestShare},       {"bkp_shares", &LOCALBKP_CONF::szBkpShares},
    {"bkp_apps", &LOCALBKP_CONF::szBkpApps},           {"last_bkp_time", &LOCALBKP_CONF::szLastBkpTime},
    {"last_bkp_result", &LOCALBKP_CONF::szLastBkpResult}, {"dest_id", &LOCALBKP_CONF::szDestId},
};
inline constexpr IntField<LOCALBKP_CONF> kLocalInts[] = {
    {"incrbkp", &LOCALBKP_CONF::incrBkp, 0},
};

// ---- reading ----

// A malloc()ed copy of the key's value, empty when the key is absent; null
// when memory ran out.
[[nodiscard]] char* copy_value(const VLIBSzHash* hash, const char* key);

// The decimal value of the key's text (leading digits, clamped to int), or
// fallback when the key is absent.
[[nodiscard]] int int_value(const VLIBSzHash* hash, const char* key, int fallback);

// LOCALBKP_DEST_* of a "dest_type" text (null: absent), and back; the text
// of LOCALBKP_DEST_NONE and of unknown values is empty.
[[nodiscard]] int dest_type_of(const char* text);
[[nodiscard]] const char* dest_type_text(int type);

template <class Record, size_t N>
void free_record(Record* record, const StringField<Record> (&strings)[N]) {
    if (!record) return;
    std::free(record->szName);
    for (const auto& field : strings) std::free(record->*field.member);
    std::free(record);
}

// The record of the section name and its keys; null when memory ran out.
template <class Record, size_t NS, size_t NI>
Record* make_record(const char* name, const VLIBSzHash* hash, const StringField<Record> (&strings)[NS],
                    const IntField<Record> (&ints)[NI]) {
    auto* record = static_cast<Record*>(std::calloc(1, sizeof(Record)));
    if (!record) return nullptr;
    bool copied = (record->szName = strdup(name)) != nullptr;
    for (const auto& field : strings) copied = copied && (record->*field.member = copy_value(hash, field.key));
    if (!copied) {
        free_record(record, strings);
        return nullptr;
    }
    for (const auto& field : ints) record->*field.member = int_value(hash, field.key, field.fallback);
    return record;
}

template <class Record, size_t N>
void free_records(Record** records, int count, const StringField<Record> (&strings)[N]) {
    if (!records || count <= 0) return;
    for (int i = 0; i < count; ++i) free_record(records[i], strings);
    std::free(records);
}

// ---- writing ----

struct Entry {
    const char* key;
    std::string value;
};
using Entries = std::vector<Entry>;

// Appends the record's attributes: strings as they are (null as empty),
// integers in full decimal.
template <class Record, size_t NS, size_t NI>
void append_entries(Entries& entries, const Record& record, const StringField<Record> (&strings)[NS],
                    const IntField<Record> (&ints)[NI]) {
    for (const auto& field : strings) {
        const char* value = record.*field.member;
        entries.push_back({field.key, value ? value : ""});
    }
    for (const auto& field : ints) entries.push_back({field.key, std::to_string(record.*field.member)});
}

struct SetFile {
    const char* path;  // system path
    mode_t create_mode;
};
inline constexpr SetFile kNetFile{SZF_NETBKP_CONF, 0600};  // holds server passwords
inline constexpr SetFile kLocalFile{SZF_LOCALBKP_CONF, 0644};

// Writes the set name with its entries into the file: replaces the section
// szOldName when it holds keys, else appends a new section (creating a
// missing file). 0, or -1 with the failure recorded and logged.
[[nodiscard]] int write_set(const SetFile& file, const char* old_name, const char* name, const Entries& entries);

}  // namespace vexa::bkpset

#endif
