/*
 * Adds or changes one account across the five user stores. VEXAUserDBSet checks its arguments and
 * runs set_account. set_account validates the name and, when an old key is given, reads that
 * account's lines (read_stored). It builds every new line before any store is touched
 * (build_lines), then deletes the old records and puts the new ones store by store. A failed
 * delete or put calls roll_back, which removes what was put and puts the old lines back while
 * keeping the first error code.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "user_internal.hpp"
#include "vexa/passwd.h"
#include "vexa/str.h"
#include "vexa/user.h"
#include "vexa_private.h"

using namespace vexa::user;

namespace {

// Written as the flags field of every smb line; it is the same text for every account.
constexpr const char* kSmbFlags = "[U          ]";

// The stored lines of an account, as they were before a change.
struct Stored {
    std::string key;
    int uid = 0;
    // The hash from the account record. build_lines compares the new password with it to tell
    // whether the password is unchanged.
    std::string hash;
    std::string passwd;
    // Absent when that store has no line for the key; roll_back then puts nothing back into that
    // store.
    std::optional<std::string> shadow;
    std::optional<std::string> misc;
    std::optional<std::string> smb;
    // The smb line split at ':'. read_stored accepts only exactly 7 fields, so indexes 2 and 3
    // always exist here.
    std::vector<std::string> smb_fields;
};

// Every line of the changed account, built before any store is touched.
struct Lines {
    std::string key;
    // Used to file the new uid pair and, on roll-back, to remove it.
    int uid = 0;
    std::string passwd;
    std::string misc;
    std::string shadow;
    std::string smb;
};

std::string or_empty(const char* text) { return text != nullptr ? text : ""; }

// Sets the error state and returns false, so a check can fail in a single return statement.
bool refuse(int code) {
    VLIB_ERR(code);
    return false;
}

// Lines hold fields split at ":" and end at a line feed: a control byte
// would split or forge a line, a ":" in a field that is not encoded would
// shift every field after it.
bool fields_safe(const std::string& description, const std::string& home, const std::string& shell,
                 const std::string& mail) {
    for (const std::string* field : {&description, &home, &shell, &mail})
        if (has_control(*field)) return false;
    // The description passes through VLIBStrEncodeColon in build_lines, so only home and shell are
    // checked for ':'.
    return home.find(':') == std::string::npos && shell.find(':') == std::string::npos;
}

// Each snprintf of size 3 writes two upper-case digits and a zero, which the next call overwrites;
// the last zero ends the string. The buffer must therefore hold 2 * CB_SMB_HASH digits plus that
// zero.
std::string hex(const unsigned char* bytes) {
    char text[CCH_SMB_HASH_TEXT + 1];
    for (int i = 0; i < CB_SMB_HASH; ++i) std::snprintf(text + 2 * i, 3, "%02X", bytes[i]);
    return text;
}

// Computes the LM and MD4 (NT) hashes of the password as hex text. It returns false if either
// encoder fails, and lm and nt are then left untouched.
bool smb_hashes(const char* password, std::string* lm, std::string* nt) {
    unsigned char lm_bytes[CB_SMB_HASH];
    unsigned char nt_bytes[CB_SMB_HASH];
    if (VLIBEncodingSmbLMHash(password, lm_bytes, sizeof lm_bytes) != 0 ||
        VLIBEncodingSmbMD4Hash(password, nt_bytes, sizeof nt_bytes) != 0)
        return false;
    *lm = hex(lm_bytes);
    *nt = hex(nt_bytes);
    return true;
}

// Fills old from the account record and from the name, shadow, misc and smb stores under key. Only
// the name line is required; the other three may be absent.
bool read_stored(PUSER_DB set, const std::string& key, Stored* old) {
    PVEXAUSER record = nullptr;
    if (VEXAUserDBGet(set, key.c_str(), &record) != 0) {
        // record starts as null, so freeing it here is harmless whether or not the get set it.
        std::free(record);
        return refuse(ERR_USER_NOT_FOUND);
    }
    old->key = key;
    old->uid = record->uid;
    old->hash = record->szPasswd;
    std::free(record);
    const auto passwd = get_text(set->pPWDName, key);
    // A failed get_text keeps the store's own error code, ERR_NOT_FOUND included.
    if (!passwd) return false;
    old->passwd = *passwd;
    old->shadow = get_text(set->pPWDShadow, key);
    old->misc = get_text(set->pPWDVexaser, key);
    old->smb = get_text(set->pPWDSMB, key);
    if (old->smb) {
        old->smb_fields = split(*old->smb, ':');
        if (old->smb_fields.size() != 7) return refuse(ERR_BAD_FORMAT);
    }
    return true;
}

// Builds the passwd, misc, shadow and smb lines for user under key without touching any store; old
// is null for a new account.
bool build_lines(const VEXAUSER* user, const std::string& key, const Stored* old, Lines* lines) {
    const std::string name = user->szName;
    const std::string password = or_empty(user->szPasswd);
    const std::string description = or_empty(user->szDescription);
    std::string home = or_empty(user->szHomeDir);
    // An empty home defaults to the base directory plus the name as given: the name bob gives
    // SZ_USER_HOME_BASE + "/bob".
    if (home.empty()) home = std::string(SZ_USER_HOME_BASE) + "/" + name;
    std::string shell = or_empty(user->szShell);
    if (shell.empty()) shell = SZ_USER_DEFAULT_SHELL;
    const std::string mail = or_empty(user->szMail);
    if (!fields_safe(description, home, shell, mail)) return refuse(ERR_BAD_USER_RECORD);

    // The buffer lets each description byte grow to two, plus the zero.
    std::vector<char> encoded(description.size() * 2 + 1);
    if (VLIBStrEncodeColon(description.c_str(), encoded.data(), encoded.size()) < 0) return false;

    lines->key = key;
    lines->uid = user->uid;
    lines->passwd = name + ":x:" + std::to_string(user->uid) + ":" + std::to_string(user->gid) + ":" +
                    encoded.data() + ":" + home + ":" + shell;
    lines->misc = name + ":" + std::to_string(user->privilege) + ":" + mail;

    // A new password is hashed with a fresh salt, a changed one with the
    // account's old salt; the stored hash given back keeps everything.
    bool changed = true;
    std::string hash;
    if (old != nullptr && password == old->hash) {
        changed = false;
        hash = old->hash;
    } else {
        char* made = SzSDKIWrapMD5Encrypt(password.c_str(), old != nullptr ? old->hash.c_str() : "");
        if (made == nullptr) {
            VLIBSyslog(LOG_ERR, "%s:%d SzSDKIWrapMD5Encrypt failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return false;
        }
        hash = made;
        std::free(made);
    }
    // The hash goes into the colon-separated shadow line, so a control byte or ':' in it would
    // break that line.
    if (has_control(hash) || hash.find(':') != std::string::npos) return refuse(ERR_BAD_USER_RECORD);

    // Days since the epoch: a time of 1,700,000,000 seconds gives 19675.
    const long today = static_cast<long>(std::time(nullptr) / 86400);
    // The shadow fields are name, hash, last change (today), 0, 99999, 7, an empty field, expire
    // (only when at least 1) and an empty last field. That makes the 9 fields unpack_shadow
    // expects, with expire at index 7.
    lines->shadow = name + ":" + hash + ":" + std::to_string(today) + ":0:99999:7::" +
                    (user->expire >= 1 ? std::to_string(user->expire) : std::string()) + ":";

    std::string lm;
    std::string nt;
    // The old smb hashes are reused only when the password is unchanged and both stored fields are
    // 32 hex digits; otherwise they are recomputed from the password text.
    const bool old_smb_valid = old != nullptr && old->smb && is_hash_text(old->smb_fields[2]) &&
                               is_hash_text(old->smb_fields[3]);
    if (changed || !old_smb_valid) {
        if (!smb_hashes(password.c_str(), &lm, &nt)) return false;
    } else {
        lm = old->smb_fields[2];
        nt = old->smb_fields[3];
    }
    char lct[16];
    // "LCT-" plus the current time as 8 hex digits is 12 characters, which with the zero fits the
    // 16 bytes.
    std::snprintf(lct, sizeof lct, "LCT-%08X", static_cast<unsigned>(std::time(nullptr)));
    // Name, uid, lm, nt, flags, lct and an empty last field make the 7 fields read_stored checks
    // for.
    lines->smb = name + ":" + std::to_string(user->uid) + ":" + lm + ":" + nt + ":" + kSmbFlags + ":" + lct + ":";
    return true;
}

// Removes what a partial change put and puts the old account back. Best
// effort: the first failure is already in the error state.
void roll_back(PUSER_DB set, const Lines& lines, bool uid_put, const Stored* old, bool keep_uid) {
    // Saved first because the deletes and puts below can overwrite the error state; it is restored
    // at the end.
    const int code = VLIBErrGet();
    for (PVEXABDB store : {set->pPWDName, set->pPWDVexaser, set->pPWDShadow, set->pPWDSMB})
        (void)delete_text(store, lines.key);
    // Only a uid pair that this call put is removed.
    if (uid_put) (void)delete_uid_pair(set->pPWDUID, lines.uid, lines.key);
    if (old != nullptr) {
        (void)put_text(set->pPWDName, old->key, old->passwd);
        // With keep_uid the old uid pair was never deleted, so it is not put again.
        if (!keep_uid) (void)put_text(set->pPWDUID, uid_key(old->uid), old->key);
        if (old->shadow) (void)put_text(set->pPWDShadow, old->key, *old->shadow);
        if (old->misc) (void)put_text(set->pPWDVexaser, old->key, *old->misc);
        if (old->smb) (void)put_text(set->pPWDSMB, old->key, *old->smb);
    }
    VLIB_ERR(code);
}

// Returns 0, or -1 with the error state set. old_key, when given, names the account being changed
// and is read up to old_length bytes.
int set_account(PUSER_DB set, const char* old_key, int old_length, const VEXAUSER* user) {
    // Names containing '\\' are domain names and are refused like invalid ones.
    if (!VEXAUserNameIsValid(user->szName) || is_domain_name(user->szName)) {
        VLIB_ERR(ERR_BAD_USER_RECORD);
        return -1;
    }
    const auto key = upper_key(user->szName);
    if (!key) {
        VLIBSyslog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed [%s]", VEXA_SOURCE, __LINE__, user->szName);
        return -1;
    }
    const bool taken = get_text(set->pPWDName, *key).has_value();
    // A get_text failure with any code other than ERR_NOT_FOUND is a store error, not an absent
    // name.
    if (!taken && VLIBErrGet() != ERR_NOT_FOUND) return -1;

    std::optional<Stored> old;
    bool keep_uid = false;
    if (old_key != nullptr) {
        // The old key need not hold a zero within old_length; strnlen stops at the first one if
        // present.
        const std::string from(old_key, strnlen(old_key, static_cast<size_t>(old_length)));
        old.emplace();
        if (!read_stored(set, from, &*old)) return -1;
        if (is_system_uid(old->uid)) {
            // A built-in account may change its other fields, never its name.
            if (from != *key) {
                VLIB_ERR(ERR_SYSTEM_USER);
                return -1;
            }
            // A built-in account's uid pair is neither deleted nor put again.
            keep_uid = true;
        }
        // Renaming onto another account would overwrite it.
        if (from != *key && taken) {
            VLIB_ERR(ERR_USER_EXISTS);
            return -1;
        }
    } else if (taken) {
        VLIB_ERR(ERR_USER_EXISTS);
        return -1;
    }

    Lines lines;
    if (!build_lines(user, *key, old ? &*old : nullptr, &lines)) return -1;

    // The uid pair goes first, then the four text stores. build_lines has already run, so a bad
    // field fails before any store changes.
    if (old && !keep_uid && !delete_uid_pair(set->pPWDUID, old->uid, old->key)) return -1;
    if (old) {
        // delete_text treats an absent line as success, so old accounts without shadow, misc or
        // smb lines still pass.
        for (PVEXABDB store : {set->pPWDName, set->pPWDSMB, set->pPWDVexaser, set->pPWDShadow}) {
            if (!delete_text(store, old->key)) {
                roll_back(set, lines, false, &*old, keep_uid);
                return -1;
            }
        }
    }
    bool uid_put = false;
    const char* failed = nullptr;
    // Puts run in the order name, uid, misc, shadow, smb and stop at the first failure; failed
    // names the store for the log.
    if (!put_text(set->pPWDName, lines.key, lines.passwd)) {
        failed = "pPWDName";
    } else if (!keep_uid && !(uid_put = put_text(set->pPWDUID, uid_key(lines.uid), lines.key))) {
        failed = "pPWDUID";
    } else if (!put_text(set->pPWDVexaser, lines.key, lines.misc)) {
        failed = "pPWDVexaser";
    } else if (!put_text(set->pPWDShadow, lines.key, lines.shadow)) {
        failed = "pPWDShadow";
    } else if (!put_text(set->pPWDSMB, lines.key, lines.smb)) {
        failed = "pPWDSMB";
    }
    if (failed != nullptr) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXABDbSet %s %s failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__, failed,
                   lines.key.c_str(), VLIBErrGet());
        roll_back(set, lines, uid_put, old ? &*old : nullptr, keep_uid);
        return -1;
    }
    return 0;
}

}  // namespace

// A given old key needs a positive length. Runs set_account under vexa::guarded, with -1 as its
// fallback result.
extern "C" int VEXAUserDBSet(PUSER_DB pUserDb, const char* szOldKey, int cbOldKey, const VEXAUSER* pUser) {
    if (pUserDb == nullptr || pUser == nullptr || pUser->szName == nullptr ||
        (szOldKey != nullptr && cbOldKey <= 0)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return set_account(pUserDb, szOldKey, cbOldKey, pUser); });
}
