/*
 * Replaces every whole "@group" entry of a comma-separated list by another group and hands back a
 * new heap copy of the list.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "vexa/group.h"
#include "vexa_private.h"

extern "C" int ReplaceGrpInString(const char* szList, char** pszResult, const char* szOldGrp, const char* szNewGrp) {
    if (szList == nullptr || pszResult == nullptr || szOldGrp == nullptr || szNewGrp == nullptr || *szOldGrp == '\0' ||
        *szNewGrp == '\0') {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        *pszResult = nullptr;
        if (*szList == '\0') return 0;
        // Whole entries only: the entry "@staffers" or "x@staff" is another name.
        const std::string old_entry = std::string(",@") + szOldGrp + ",";
        const std::string new_entry = std::string(",@") + szNewGrp + ",";
        // Commas around the list let the first and last entries match ",@name," like the middle
        // ones; the substr below strips them again. Example: "a,@old" becomes ",a,@old,", then
        // ",a,@new,", then "a,@new".
        std::string text = std::string(",") + szList + ",";
        int count = 0;
        for (size_t at = text.find(old_entry); at != std::string::npos; at = text.find(old_entry, at)) {
            text.replace(at, old_entry.size(), new_entry);
            at += new_entry.size() - 1;  // the closing comma starts the next entry
            ++count;
        }
        // Without a match *pszResult stays null and 0 is returned; 1 means the caller owns a
        // strdup copy to free().
        if (count < 1) return 0;
        text = text.substr(1, text.size() - 2);
        char* result = strdup(text.c_str());
        if (result == nullptr) {
            VLIB_ERR(ERR_OUT_OF_MEMORY);
            return -1;
        }
        *pszResult = result;
        return 1;
    });
}
