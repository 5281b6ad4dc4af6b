#include <array>
#include <atomic>
#include <string_view>

#include "vexa/unicode.h"
#include "vexa_private.h"

namespace {

// The system runs in the root locale; the names below are the ones the
// library knows how to collate and upper-case.
constexpr const char* kLocale = "";
constexpr std::array<std::string_view, 11> kAcceptedLocales = {
    "", "de_DE", "en_US", "es_ES", "fr_FR", "it_IT", "ja_JP", "ko_KR", "pt_BR", "zh__PINYIN", "zh_TW_STROKE",
};

std::atomic<int> g_locale_checked{0};

bool accepted(std::string_view name) {
    for (const std::string_view known : kAcceptedLocales)
        if (known == name) return true;
    return false;
}

}  // namespace

extern "C" int VLIBUnicodeGetLocale(int* checked, const char** locale) {
    if (locale == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const bool already = checked != nullptr ? *checked != 0 : g_locale_checked.load() != 0;
    if (!already) {
        if (!accepted(kLocale)) {
            VLIB_ERR(ERR_NOT_FOUND);
            return -1;
        }
        if (checked != nullptr)
            *checked = 1;
        else
            g_locale_checked = 1;
    }
    *locale = kLocale;
    return 1;
}
