#include "vexa/group.h"
#include "vexa/unicode.h"
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXAGroupNameIsValid(const char* szName) {
    // The user name rules, with a shorter limit.
    if (VEXAUserNameIsValid(szName) != 1) return 0;
    return VLIBUnicodeUTF8StrCountChar(szName) <= GROUP_NAME_MAX_CHARS ? 1 : 0;
}
