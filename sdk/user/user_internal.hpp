// What the user database functions share: the description of the set of
// five stores and of its uid range, the keys, store reads and writes as text,
// the line formats and the sync times. Helpers that fail record the error
// state themselves unless they say otherwise.
#ifndef VEXA_USER_INTERNAL_HPP
#define VEXA_USER_INTERNAL_HPP

#include <sys/types.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store_set.hpp"
#include "vexa/bdb.h"
#include "vexa/user.h"

namespace vexa::user {

using StoreSpec = store_set::Store<USER_DB>;

// In the order the set is opened, checked and renamed: name, misc, shadow, smb, uid.
extern const std::array<StoreSpec, 5> kStores;
extern const store_set::Description<USER_DB> kUserSet;
// "#CURRENT_UID", the index line of vexauser.conf, uids 1024 to 3072.
extern const store_set::IdIndex kUidIndex;

// Longest upper-cased name a key holds, its zero included.
constexpr int kKeyBuffer = 492;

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

// Walks the ordinary records of store from where the caller positioned its
// cursor, handing each key and value as text to visit until that returns
// false; the cursor is left in NEXT mode. False when a read failed before the
// end of the store (its error state kept); a walk that visit stopped is no
// failure.
using TextVisit = std::function<bool(const std::string& key, const std::string& value)>;
[[nodiscard]] bool walk_text(PVEXABDB store, const TextVisit& visit);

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
// The passwd line of the upper-cased name: false with ERR_USER_NOT_FOUND for
// a name the store does not hold, or the store's or the line's error.
[[nodiscard]] bool read_passwd(PVEXABDB name_store, const std::string& key, PasswdLine* out);

// True when text holds a byte below 0x20 (a line break, above all).
bool has_control(std::string_view text);
// True when text is exactly 32 hex digits.
bool is_hash_text(std::string_view text);

// Built-in accounts: uid 1024 and below, and 1025 (guest) while the guest
// account is offered.
bool is_system_uid(int uid);

// Closes the stores a set holds and frees it.
inline void close_set(PUSER_DB set) { store_set::close_set(kUserSet, set); }

// Stores the modification time of each store's text file as its sync time.
[[nodiscard]] bool conf_sync_time_set(PUSER_DB set);

}  // namespace vexa::user

#endif
