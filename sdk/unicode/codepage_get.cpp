#include "vexa/kvfile.h"
#include "vexa/unicode.h"
#include "vexa_private.h"

extern "C" int VEXACodepageGet(int kind, int* index) {
    if (index == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    // Language codes are three or four letters; anything longer is no code.
    char code[8] = "";
    const char* key = kind == CODEPAGE_KIND_MEDIASERVICE ? "codepage_mediaservice" : "codepage";
    if (VLIBFileGetKeyValue(SZF_VEXA_INFO, key, code, sizeof code, 0) <= 0) return -1;
    const int parsed = VLIBCodepageValueParse(kind, code);
    if (parsed < 0) return -1;
    *index = parsed;
    return 0;
}
