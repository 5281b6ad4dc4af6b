/*
 * Defines the user store set, its uid index and the text-level store helpers the user functions
 * share. Keys and values go into the stores with their terminating zero and come back cut at the
 * first zero. get_text, put_text and delete_text handle single records, while walk_text and
 * uid_names drive the store cursor. The uid store can file several names under one key, which
 * delete_uid_pair rewrites. The line parsers split at ':' and check field counts.
 */
#include "user_internal.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vexa/guest.h"
#include "vexa/platform/platform.hpp"
#include "vexa/str.h"
#include "vexa/unicode.h"
#include "vexa_private.h"

namespace vexa::user {

// Each entry gives the store name, its source text file, its file mode, a flag and the USER_DB
// member it fills. The uid store shares the passwd source file and is the only entry with the flag
// set to 1.
const std::array<StoreSpec, 5> kStores = {{
    {SZ_USER_DB_NAME, SZF_USER_PASSWD, 0666, 0, &USER_DB::pPWDName},
    {SZ_USER_DB_MISC, SZF_USER_CONF, 0666, 0, &USER_DB::pPWDVexaser},
    {SZ_USER_DB_SHADOW, SZF_USER_SHADOW, 0600, 0, &USER_DB::pPWDShadow},
    {SZ_USER_DB_SMB, SZF_USER_SMBPASSWD, 0600, 0, &USER_DB::pPWDSMB},
    {SZ_USER_DB_UID, SZF_USER_PASSWD, 0666, 1, &USER_DB::pPWDUID},
}};

const store_set::Description<USER_DB> kUserSet = {SZ_USER_DB_PREFIX, kStores, &USER_DB::pPWDUID, VEXAUserDBBuild};

// The index line is taken only within the range; a search for a free uid
// starts within 1024 to 3071.
const store_set::IdIndex kUidIndex = {
    SZK_USER_CURRENT_UID, CB_USER_CURRENT_UID, SZF_USER_CONF, "#$" SZK_USER_UID_INDEX "$",
    USER_UID_FIRST, USER_UID_LAST, USER_UID_FIRST, USER_UID_LAST - 1,
    false, ERR_NO_FREE_UID,
};

namespace {

// A read buffer of the record store, freed at the end of its scope.
struct ReadBuffer {
    void* data = nullptr;
    int size = 0;
    // Passed by address to reads in a loop, so one buffer serves every record and the destructor
    // frees the last one held.
    ~ReadBuffer() { std::free(data); }
    std::string text() const {
        // Values are stored with their zero; a value without one is taken whole.
        const char* bytes = static_cast<const char*>(data);
        // Size 6 holding "ALICE" and its zero gives "ALICE".
        return std::string(bytes, strnlen(bytes, static_cast<size_t>(size)));
    }
};

// Store lengths count the zero: "ALICE" is 6.
int int_length(const std::string& text) { return static_cast<int>(text.size()) + 1; }

}  // namespace

// The first call, with no buffer, measures the upper-cased length. A length of limit or more
// fails, so with the default 492 a key holds at most 491 bytes. The second call writes into a
// buffer one byte longer for the zero, which resize then drops.
std::optional<std::string> upper_key(const char* name, int limit) {
    const int length = VLIBUnicodeUTF8StrUpper(name, nullptr, 0);
    if (length < 0) return std::nullopt;
    if (length >= limit) {
        VLIB_ERR(ERR_BUFFER_TOO_SMALL);
        return std::nullopt;
    }
    std::string key(static_cast<size_t>(length) + 1, '\0');
    // The call fails if the second conversion reports a length different from the first.
    if (VLIBUnicodeUTF8StrUpper(name, key.data(), length + 1) != length) return std::nullopt;
    key.resize(static_cast<size_t>(length));
    return key;
}

// Uid 1024 gives "001024"; keys of uids up to 999999 all have the same width.
std::string uid_key(int uid) {
    char key[16];
    std::snprintf(key, sizeof key, "%06d", uid);
    return key;
}

std::optional<std::string> get_text(PVEXABDB store, const std::string& key) {
    ReadBuffer value;
    if (VEXABDbGet(store, key.c_str(), int_length(key), &value.data, &value.size) != 0) return std::nullopt;
    return value.text();
}

bool put_text(PVEXABDB store, const std::string& key, const std::string& value) {
    return VEXABDbSet(store, key.c_str(), int_length(key), value.c_str(), int_length(value)) == 0;
}

bool delete_text(PVEXABDB store, const std::string& key) {
    if (VEXABDbDelete(store, key.c_str(), int_length(key)) == 0) return true;
    // Only ERR_NOT_FOUND counts as success, so deleting a key twice is harmless.
    return VLIBErrGet() == ERR_NOT_FOUND;
}

bool walk_text(PVEXABDB store, const TextVisit& visit) {
    ReadBuffer key;
    ReadBuffer value;
    bool read = true;
    for (;;) {
        if (VEXABDbCursorGet(store, 1, &key.data, &key.size, &value.data, &value.size) != 0) {
            // Running out of records is the normal end; any other code is a failed read.
            read = VLIBErrGet() == ERR_DB_NO_MORE_RECORDS;
            break;
        }
        (void)VEXABDbCursorSetType(store, BDB_CURSOR_NEXT);
        if (!visit(key.text(), value.text())) break;
    }
    (void)VEXABDbCursorSetType(store, BDB_CURSOR_NEXT);
    return read;
}

bool read_passwd(PVEXABDB name_store, const std::string& key, PasswdLine* out) {
    const auto line = get_text(name_store, key);
    if (!line) {
        // Turns the store's not-found into the user-level code; other errors pass through
        // unchanged.
        if (VLIBErrGet() == ERR_NOT_FOUND) VLIB_ERR(ERR_USER_NOT_FOUND);
        return false;
    }
    return unpack_passwd(*line, out);
}

// Positions the cursor at key in SET mode, then keeps reading values while the key read back
// equals key. This gathers every name filed under one uid.
bool uid_names(PVEXABDB uid_store, const std::string& key, std::vector<std::string>* names) {
    names->clear();
    ReadBuffer found_key;
    ReadBuffer value;
    // The key buffer is filled with key and its zero first, so the SET-mode read starts at key.
    if (VEXACheckAndRealloc(&found_key.data, &found_key.size, int_length(key)) != 0) return false;
    std::memcpy(found_key.data, key.c_str(), key.size() + 1);
    found_key.size = int_length(key);
    if (VEXABDbCursorSetType(uid_store, BDB_CURSOR_SET) != 0) return false;
    for (;;) {
        if (VEXABDbCursorGet(uid_store, 0, &found_key.data, &found_key.size, &value.data, &value.size) != 0) {
            const bool end = VLIBErrGet() == ERR_DB_NO_MORE_RECORDS;
            (void)VEXABDbCursorSetType(uid_store, BDB_CURSOR_NEXT);
            return end;
        }
        (void)VEXABDbCursorSetType(uid_store, BDB_CURSOR_NEXT);
        // The first record under another key ends the search. Text and length are both compared,
        // so a stored key with bytes after its zero does not match.
        if (found_key.text() != key || found_key.size != int_length(key)) return true;
        names->push_back(value.text());
    }
}

// Gathers every name under the uid, deletes the key, then puts back every gathered name except the
// first match. With names A, B, A filed under the uid and name A, it puts back B and A.
bool delete_uid_pair(PVEXABDB uid_store, int uid, const std::string& name) {
    const std::string key = uid_key(uid);
    std::vector<std::string> names;
    if (!uid_names(uid_store, key, &names)) return false;
    if (names.empty()) return true;
    if (!delete_text(uid_store, key)) return false;
    bool removed = false;
    for (const std::string& other : names) {
        // Only the first pair of this name goes: a name filed twice under the
        // uid (a built-in account set again) keeps its other pair.
        if (!removed && other == name) {
            removed = true;
            continue;
        }
        if (!put_text(uid_store, key, other)) return false;
    }
    return true;
}

// Always returns at least one field, and n separators give n + 1 fields: "" gives one empty field,
// and "a::b" gives "a", "", "b".
std::vector<std::string> split(std::string_view line, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = line.find(separator, start);
        if (end == std::string_view::npos) {
            fields.emplace_back(line.substr(start));
            return fields;
        }
        fields.emplace_back(line.substr(start, end - start));
        start = end + 1;
    }
}

bool unpack_passwd(const std::string& line, PasswdLine* out) {
    const auto fields = split(line, ':');
    if (fields.size() != 7) {
        VLIB_ERR(ERR_BAD_FORMAT);
        return false;
    }
    if (fields[0].empty()) {
        VLIB_ERR(ERR_BAD_USER_RECORD);
        return false;
    }
    *out = PasswdLine{fields[0], fields[1], std::atoi(fields[2].c_str()), std::atoi(fields[3].c_str()),
                      fields[4], fields[5], fields[6]};
    return true;
}

bool unpack_shadow(const std::string& line, ShadowLine* out) {
    const auto fields = split(line, ':');
    if (fields.size() != 9) {
        VLIB_ERR(ERR_BAD_FORMAT);
        return false;
    }
    if (fields[0].empty()) {
        VLIB_ERR(ERR_BAD_USER_RECORD);
        return false;
    }
    *out = ShadowLine{fields[0], fields[1], std::atoi(fields[7].c_str())};
    return true;
}

bool has_control(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return true;
    return false;
}

bool is_hash_text(std::string_view text) {
    // Exactly 32 characters, each a hex digit of either case.
    if (text.size() != 32) return false;
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool is_system_uid(int uid) {
    // The cast turns negative uids into large values, so they are never system uids. With guest
    // support 1025 counts as a system uid and 1026 does not.
    const unsigned limit = VLIBIsGuestSupported() ? 1025u : 1024u;
    return static_cast<unsigned>(uid) <= limit;
}

// Stats each store's source file in kStores order and records its modification time in that store.
// It stops at the first failure, leaving the earlier stores already set. The uid store shares the
// passwd file, so it gets the same time as the name store.
bool conf_sync_time_set(PUSER_DB set) {
    for (const StoreSpec& spec : kStores) {
        struct stat status {};
        if (stat(platform::path(spec.source).c_str(), &status) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d stat [%s] failed!! errno=%d/%m", VEXA_SOURCE, __LINE__, spec.source, errno);
            VLIB_ERR(ERR_STAT_FAILED);
            return false;
        }
        if (VEXABDbConfSyncTimeSet(set->*spec.member, static_cast<int>(status.st_mtime)) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbConfSyncTimeSet() failed!! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return false;
        }
    }
    return true;
}

}  // namespace vexa::user
