/*
 * Packs one user record into a single growable block: the VEXAUSER header first, then copies of
 * each given string with its zero, in the order name, password, description, home, shell, mail.
 * Every string field of the header points into that same block, and the block is grown in place
 * from the one *ppUser already holds. That is why no source string may point inside the old block.
 */
#include <cstring>

#include "vexa/str.h"
#include "vexa/user.h"
#include "vexa_private.h"

namespace {

// True only when text points into the first size bytes of block; a null text is never inside.
bool inside(const void* block, int size, const char* text) {
    const char* start = static_cast<const char*>(block);
    return text != nullptr && text >= start && text < start + size;
}

}  // namespace

extern "C" int VEXAUserAlloc(PVEXAUSER* ppUser, const char* szName, const char* szPasswd, int uid, int gid,
                             const char* szDescription, const char* szHomeDir, const char* szShell, int expire,
                             const char* szMail, int privilege) {
    if (ppUser == nullptr || szName == nullptr || *szName == '\0') {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    // The order here is the order of fields below: index 0 is the name and index 5 the mail.
    const char* strings[] = {szName, szPasswd, szDescription, szHomeDir, szShell, szMail};
    // The block may move when it grows: a source inside it would be lost.
    if (*ppUser != nullptr) {
        for (const char* text : strings) {
            if (inside(*ppUser, (*ppUser)->cbAlloc, text)) {
                VLIB_ERR(ERR_BAD_PARAMETERS);
                return -1;
            }
        }
    }
    // For name "bob" and password "x" with every other string null, total is sizeof(VEXAUSER) + 4
    // + 2.
    size_t total = sizeof(VEXAUSER);
    for (const char* text : strings)
        if (text != nullptr) total += std::strlen(text) + 1;
    // The size is handed on as an int, so a total past INT_MAX is refused before it is cast.
    if (total > 0x7FFFFFFF) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    void* block = *ppUser;
    // A fresh block starts with nothing allocated; a reused one passes its recorded size so it is
    // only grown when total exceeds it.
    int allocated = block != nullptr ? (*ppUser)->cbAlloc : 0;
    if (VEXACheckAndRealloc(&block, &allocated, static_cast<int>(total)) != 0) {
        *ppUser = nullptr;  // released by the failed growth
        return -1;
    }
    auto* user = static_cast<PVEXAUSER>(block);
    char* cursor = static_cast<char*>(block) + sizeof(VEXAUSER);
    // szName is always copied, so the last byte of total is the zero of the last copied string.
    // With only "bob" given, it is the zero after "bob".
    char* const last = static_cast<char*>(block) + total - 1;
    char* fields[6] = {};
    for (size_t i = 0; i < 6; ++i) {
        if (strings[i] == nullptr) continue;
        const size_t length = std::strlen(strings[i]) + 1;
        std::memcpy(cursor, strings[i], length);
        fields[i] = cursor;
        cursor += length;
    }
    // An absent string reads as empty: the zero that ends the block.
    for (char*& field : fields)
        if (field == nullptr) field = last;
    user->szName = fields[0];
    user->szPasswd = fields[1];
    user->uid = uid;
    user->gid = gid;
    user->szDescription = fields[2];
    user->szHomeDir = fields[3];
    user->szShell = fields[4];
    user->expire = expire;
    user->szMail = fields[5];
    // A backslash anywhere in the name, as in "DOM\\bob", marks a domain account.
    user->type = std::strchr(szName, '\\') != nullptr ? USER_TYPE_DOMAIN : USER_TYPE_LOCAL;
    user->privilege = privilege;
    // The size left by the growth is kept, so a later call can reuse the block without shrinking
    // it.
    user->cbAlloc = allocated;
    *ppUser = user;
    return 0;
}
