/*
 * Finds an account by uid. The uid store maps the six-digit uid key to a name, which VEXAUserDBGet
 * then reads; a uid with nothing filed gives ERR_USER_NOT_FOUND.
 */
#include "user_internal.hpp"
#include "useropr_internal.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXAUserGetByUid(int uid, PVEXAUSER* ppUser) {
    if (ppUser == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        return vexa::useropr::read_users([&](PUSER_DB set) {
            const auto name = vexa::user::get_text(set->pPWDUID, vexa::user::uid_key(uid));
            if (!name) {
                VLIB_ERR(ERR_USER_NOT_FOUND);
                return -1;
            }
            return VEXAUserDBGet(set, name->c_str(), ppUser);
        });
    });
}
