// What the public user operations share: the canonical form of user lists,
// the rename of names inside a list, the account follow-ups of a set (guest
// AFP module, backup server accounts), reads of the live set under its lock
// and a few record helpers.
#ifndef VEXA_USEROPR_INTERNAL_HPP
#define VEXA_USEROPR_INTERNAL_HPP

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vexa/group.h"
#include "vexa/hash.h"
#include "vexa/user.h"

namespace vexa::useropr {

// Buffer of an upper-cased list entry.
constexpr int kEntryBuffer = 493;

// The canonical list of names (see VEXAUserGetValidUserList2) as a string.
// Nothing with the error state set on failure.
[[nodiscard]] std::optional<std::string> valid_user_list(const std::vector<std::string>& names, PGROUP_DB groups,
                                                         PUSER_DB users);

// Copies text into the caller's growable buffer (at least one byte, zero-filled).
[[nodiscard]] bool copy_out(const std::string& text, char** ppBuf, int* pcbBuf);

// The list with every entry the rename map holds (by its upper-cased form)
// replaced; nothing when no entry changed. The error state is set and
// *failed true when the list could not be read.
std::optional<std::string> modify_list(const char* list, const VLIBSzHash* map, bool* failed);

// 1 when the password text is already an MD5-crypt hash.
bool is_md5_hash(const char* password);

// The guest account's AFP module follows whether its password is empty.
[[nodiscard]] bool set_guest_afpd(const char* password);

// Keeps the backup server accounts and the "smmsp" members in step with an
// account named "root", "admin" or "rsync". old_name may be null.
[[nodiscard]] bool net_backup_auth_user_set(const char* old_name, const char* new_name, const char* password);

// Runs read on the live user set, opened under the shared LK_PW lock and
// closed before the lock is given back: read's result, or -1 when the lock,
// the set or the unlock could not be had (ERR_LOCK_FAILED, ERR_OPEN_FAILED,
// ERR_UNLOCK_FAILED).
int read_users(const std::function<int(PUSER_DB)>& read);

// The fields of a passwd value: name, uid, gid (false when too few fields).
struct NameUid {
    std::string name;
    int uid = 0;
    int gid = 0;
};
bool parse_name_uid(const std::string& line, NameUid* out);

// Walks the accounts of the name store that enumerations list, handing each
// with its type (USER_ENUM_LOCAL or USER_ENUM_DOMAIN) to visit until that
// returns false: every domain account, and every local one but the built-in
// accounts below USER_UID_FIRST and the guest account while it is not offered.
// False with ERR_ENUM_FAILED when the store could not be read to its end.
[[nodiscard]] bool walk_accounts(PUSER_DB set, const std::function<bool(int type, const NameUid& account)>& visit);

}  // namespace vexa::useropr

#endif
