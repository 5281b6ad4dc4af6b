/*
 * Builds a VEXAUSER for one account from the stores of a user set. The passwd line gives the name,
 * ids, description, home and shell. A local account adds its hash and expiry from the shadow
 * store, and its privilege and mail from the conf store. A domain account gets an empty password,
 * expiry -1 and the domain privilege.
 */
#include <strings.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "user_internal.hpp"
#include "vexa/str.h"
#include "vexa/user.h"
#include "vexa_private.h"

using namespace vexa::user;

namespace {

int get(PUSER_DB set, const char* szKey, PVEXAUSER* ppUser) {
    const std::string key = szKey;
    PasswdLine passwd;
    if (!read_passwd(set->pPWDName, key, &passwd)) return -1;
    // The buffer is sized to the encoded description plus its zero.
    std::vector<char> description(passwd.description.size() + 1);
    if (VLIBStrDecodeColon(passwd.description.c_str(), description.data(), description.size()) < 0) return -1;

    if (is_domain_name(passwd.name)) {
        return VEXAUserAlloc(ppUser, passwd.name.c_str(), "", passwd.uid, passwd.gid, description.data(),
                             passwd.home.c_str(), passwd.shell.c_str(), -1, "", USER_PRIVILEGE_DOMAIN);
    }
    const auto shadow_line = get_text(set->pPWDShadow, key);
    if (!shadow_line) return -1;
    ShadowLine shadow;
    if (!unpack_shadow(*shadow_line, &shadow)) return -1;

    int privilege = 0;
    std::string mail;
    // An account named admin, in any case, always gets admin privilege and no mail, and its conf
    // record is not read.
    if (strcasecmp(key.c_str(), "admin") == 0) {
        privilege = USER_PRIVILEGE_ADMIN;
    } else if (const auto misc = get_text(set->pPWDVexaser, key)) {
        const size_t first = misc->find(':');
        if (first == std::string::npos) {
            VLIB_ERR(ERR_BAD_FORMAT);
            return -1;
        }
        privilege = std::atoi(misc->c_str() + first + 1);
        const size_t second = misc->find(':', first + 1);
        if (second != std::string::npos) mail = misc->substr(second + 1);
    } else if (VLIBErrGet() != ERR_NOT_FOUND) {
        return -1;
    }
    return VEXAUserAlloc(ppUser, passwd.name.c_str(), shadow.hash.c_str(), passwd.uid, passwd.gid,
                         description.data(), passwd.home.c_str(), passwd.shell.c_str(), shadow.expire, mail.c_str(),
                         privilege);
}

}  // namespace

extern "C" int VEXAUserDBGet(PUSER_DB pUserDb, const char* szKey, PVEXAUSER* ppUser) {
    if (pUserDb == nullptr || szKey == nullptr || *szKey == '\0' || ppUser == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return get(pUserDb, szKey, ppUser); });
}
