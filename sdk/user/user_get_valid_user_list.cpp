/*
 * Copies the caller's null-terminated name array and opens the user set. It asks valid_user_list
 * for the result with no group set, then copies the list into the caller's buffer.
 */
#include <string>
#include <vector>

#include "useropr_internal.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXAUserGetValidUserList(const char* const* rgszName, char** ppBuf, int* pcbBuf) {
    if (rgszName == nullptr || ppBuf == nullptr || pcbBuf == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        std::vector<std::string> names;
        for (const char* const* name = rgszName; *name != nullptr; ++name) names.emplace_back(*name);
        PUSER_DB users = VEXAUserDBOpen();
        if (users == nullptr) {
            VLIB_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        const auto list = vexa::useropr::valid_user_list(names, nullptr, users);
        // The set is closed before the result is checked, so it is closed on both the success and
        // failure paths.
        VEXAUserDBClose(users);
        if (!list || !vexa::useropr::copy_out(*list, ppBuf, pcbBuf)) return -1;
        return 0;
    });
}
