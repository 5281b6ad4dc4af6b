#include <array>
#include <string_view>

#include "vexa/unicode.h"
#include "vexa_private.h"

namespace {

struct LanguageCodepages {
    std::string_view code;
    int first;   // Windows code page
    int second;  // DOS code page
};

// A Macintosh code page sits 16 indexes after the Windows one of its language.
// UTF-8 has no Macintosh counterpart: it stays UTF-8 for every kind rather
// than landing on the table 16 places further on (a Greek code page).
constexpr int kMacOffset = 16;

int mac_index(int windows_index) { return windows_index == CODEPAGE_UTF8 ? CODEPAGE_UTF8 : windows_index + kMacOffset; }

constexpr std::array<LanguageCodepages, 20> kLanguages = {{
    {"utf8", 0, 0},  {"enu", 15, 2}, {"fre", 15, 4}, {"ger", 15, 4}, {"ita", 15, 4},
    {"spn", 15, 4},  {"ptb", 15, 4}, {"dan", 15, 4}, {"nor", 15, 4}, {"sve", 15, 4},
    {"nld", 15, 4},  {"ptg", 15, 4}, {"cht", 12, 12}, {"chs", 10, 10}, {"jpn", 9, 9},
    {"krn", 11, 11}, {"rus", 14, 8}, {"plk", 13, 5}, {"hun", 13, 5}, {"trk", 17, 6},
}};

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int VLIBCodepageValueParse(int kind, const char* code) {
    if (code == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    for (const LanguageCodepages& language : kLanguages) {
        if (!equal_ascii_nocase(language.code, code)) continue;
        switch (kind) {
            case CODEPAGE_KIND_WINDOWS:
            case CODEPAGE_KIND_MEDIASERVICE: return language.first;
            case CODEPAGE_KIND_DOS: return language.second;
            case CODEPAGE_KIND_MAC: return mac_index(language.first);
            default:
                VLIBSyslog(LOG_ERR, "%s (%d) Bad parameter (%d).", VEXA_SOURCE, __LINE__, kind);
                VLIB_ERR(ERR_BAD_PARAMETERS);
                return -1;
        }
    }
    VLIB_ERR(ERR_NOT_FOUND);
    return -1;
}
