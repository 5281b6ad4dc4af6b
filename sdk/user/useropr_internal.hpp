// What the public user operations share: the canonical form of user lists,
// the rename of names inside a list, the account follow-ups of a set (guest
// AFP module, backup server accounts) and a few record helpers.
#ifndef VEXA_USEROPR_INTERNAL_HPP
#define VEXA_USEROPR_INTERNAL_HPP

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

// The fields of a passwd value: name, uid, gid (false when too few fields).
struct NameUid {
    std::string name;
    int uid = 0;
    int gid = 0;
};
bool parse_name_uid(const std::string& line, NameUid* out);

}  // namespace vexa::useropr

#endif
