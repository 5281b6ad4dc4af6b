// What the user database functions share: the table of the five stores, the
// keys, store reads and writes as text, the line formats, the creation of a
// fresh store set and the sync times. Helpers that fail record the error
// state themselves unless they say otherwise.
#ifndef VEXA_USER_INTERNAL_HPP
#define VEXA_USER_INTERNAL_HPP

#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexa/bdb.h"
#include "vexa/user.h"

namespace vexa::user {

// One store of a set: its suffix, the text file it copies, its file mode
// (the password stores are private), and whether keys may repeat.
struct StoreSpec {
    const char* suffix;
    const char* source;
    mode_t mode;
    int allow_dup;
    PVEXABDB USER_DB::*member;
};

// In the order the set is opened, checked and renamed: name, misc, shadow, smb, uid.
extern const std::array<StoreSpec, 5> kStores;

// Longest upper-cased name a key holds, its zero included.
constexpr int kKeyBuffer = 492;

constexpr const char* kUidIndexPrefix = "#$" SZK_USER_UID_INDEX "$";
constexpr const char* kConfComment = "# record user misc, format \"user_name:user_privilege:user_mail\"";

// The upper-case form of a name as a store key (without its zero), or nothing
// (error state set) when it cannot be converted or is longer than limit - 1 bytes.
[[nodiscard]] std::optional<std::string> upper_key(const char* name, int limit = kKeyBuffer);

inline bool is_domain_name(std::string_view name) { return name.find('\\') != std::string_view::npos; }

// A name's key as "%06d" of the uid.
std::string uid_key(int uid);

// Reads the text record of key (a key of key.size() + 1 bytes, its zero
// included). Nothing with the store's code (ERR_NOT_FOUND ...) in the error state.
[[nodiscard]] std::optional<std::string> get_text(PVEXABDB store, const std::string& key);
// Puts key and value, each with its zero. False with the error state set.
[[nodiscard]] bool put_text(PVEXABDB store, const std::string& key, const std::string& value);
// Deletes key (with its zero); an absent key is no failure.
[[nodiscard]] bool delete_text(PVEXABDB store, const std::string& key);

// Every name filed under uid_key in the uid store.
[[nodiscard]] bool uid_names(PVEXABDB uid_store, const std::string& key, std::vector<std::string>* names);
// Removes the one pair (uid, name) from the uid store, keeping the other
// names filed under the same uid.
[[nodiscard]] bool delete_uid_pair(PVEXABDB uid_store, int uid, const std::string& name);

std::vector<std::string> split(std::string_view line, char separator);

// A passwd line: name, "x", uid, gid, description, home directory, shell.
struct PasswdLine {
    std::string name;
    std::string password;
    int uid = 0;
    int gid = 0;
    std::string description;
    std::string home;
    std::string shell;
};
// A shadow line's fields that the records use.
struct ShadowLine {
    std::string name;
    std::string hash;
    int expire = 0;
};
// False with ERR_BAD_FORMAT (wrong field count) or ERR_BAD_USER_RECORD (empty name).
[[nodiscard]] bool unpack_passwd(const std::string& line, PasswdLine* out);
[[nodiscard]] bool unpack_shadow(const std::string& line, ShadowLine* out);

// True when text holds a byte below 0x20 (a line break, above all).
bool has_control(std::string_view text);
// True when text is exactly 32 hex digits.
bool is_hash_text(std::string_view text);

// Built-in accounts: uid 1024 and below, and 1025 (guest) while the guest
// account is offered.
bool is_system_uid(int uid);

// Closes the stores a set holds and frees it.
void close_set(PUSER_DB set);

// Stores the modification time of each store's text file as its sync time.
[[nodiscard]] bool conf_sync_time_set(PUSER_DB set);

// Builds a complete set in a directory private to this process beside
// prefix, fills it from the text files and moves it to prefix + suffix, store
// by store. Returns the open set (its handles follow the renamed files), or
// null with the error state set; a failed build leaves no file behind.
PUSER_DB create_set(const std::string& prefix);

// True when the file at the system path is no longer the file the store has
// open: another process moved a rebuilt set into place.
bool replaced(PVEXABDB store, const std::string& system_path);

// Opens one existing store of a set.
PVEXABDB open_existing(const std::string& prefix, const StoreSpec& spec);

}  // namespace vexa::user

#endif
