#include <unicode/ucnv.h>

#include <array>
#include <mutex>

#include "vexa/unicode.h"
#include "vexa_private.h"

namespace {

struct ConverterNames {
    const char* own;       // the system's own table, where its ICU data carries it
    const char* standard;  // ICU's converter for the same code page otherwise
};

// Code page index -> converter. The "vexa_" tables are the appliance's own;
// an ICU build without them (a developer's machine) converts with the
// standard table of the same code page. The DOS code pages are the ones the
// SMB service uses for old clients, the Windows and Macintosh ones those of
// the same language.
constexpr std::array<ConverterNames, CODEPAGE_MAX_INDEX + 1> kConverters = {{
    /*  0 */ {"UTF-8", "UTF-8"},
    /*  1 */ {"UTF-16", "UTF-16"},
    /*  2 */ {"vexa_win_english", "ibm-437"},
    /*  3 */ {"vexa_win_greek", "ibm-737"},
    /*  4 */ {"vexa_win_westeuro", "ibm-850"},
    /*  5 */ {"vexa_win_latin2", "ibm-852"},
    /*  6 */ {"vexa_win_turkish", "ibm-857"},
    /*  7 */ {"vexa_win_icelandic", "ibm-861"},
    /*  8 */ {"vexa_win_cyrillic", "ibm-866"},
    /*  9 */ {"vexa_win_japanese", "windows-932"},
    /* 10 */ {"vexa_win_chinsimp", "windows-936"},
    /* 11 */ {"vexa_win_korean", "windows-949"},
    /* 12 */ {"vexa_win_chintrad", "windows-950"},
    /* 13 */ {"vexa_win_easteuro_1250", "windows-1250"},
    /* 14 */ {"vexa_win_cyrillic_1251", "windows-1251"},
    /* 15 */ {"vexa_win_westeuro_1252", "windows-1252"},
    /* 16 */ {"vexa_win_greek_1253", "windows-1253"},
    /* 17 */ {"vexa_win_turkish_1254", "windows-1254"},
    /* 18 */ {"vexa_mac_eng_euro", "macintosh"},
    /* 19 */ {"vexa_mac_greek", "x-mac-greek"},
    /* 20 */ {"vexa_mac_eng_euro", "macintosh"},
    /* 21 */ {"vexa_mac_eng_euro", "macintosh"},
    /* 22 */ {"vexa_mac_turkish", "x-mac-turkish"},
    /* 23 */ {"vexa_mac_eng_euro", "macintosh"},
    /* 24 */ {"vexa_mac_cyrillic", "x-mac-cyrillic"},
    /* 25 */ {"vexa_mac_japanese", "Shift_JIS"},
    /* 26 */ {"vexa_mac_chinsimp", "EUC-CN"},
    /* 27 */ {"vexa_mac_korean", "EUC-KR"},
    /* 28 */ {"vexa_mac_chintrad", "Big5"},
    /* 29 */ {"vexa_mac_eng_euro", "macintosh"},
    /* 30 */ {"vexa_mac_cyrillic", "x-mac-cyrillic"},
    /* 31 */ {"vexa_mac_eng_euro", "macintosh"},
    /* 32 */ {"vexa_mac_greek", "x-mac-greek"},
    /* 33 */ {"vexa_mac_turkish", "x-mac-turkish"},
}};

// Several standard names answer with a warning (an ambiguous alias), which
// is a success; only U_FAILURE counts.
UConverter* open_named(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    if (U_FAILURE(status)) {
        if (converter != nullptr) ucnv_close(converter);
        return nullptr;
    }
    return converter;
}

}  // namespace

extern "C" UConverter* VLIBUnicodeOpenConvertor(int index) {
    if (index < 0 || index > CODEPAGE_MAX_INDEX) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    static std::mutex guard;
    static std::array<UConverter*, CODEPAGE_MAX_INDEX + 1> opened{};
    const std::lock_guard lock(guard);
    UConverter*& converter = opened[static_cast<size_t>(index)];
    if (converter != nullptr) return converter;

    const ConverterNames& names = kConverters[static_cast<size_t>(index)];
    converter = open_named(names.own);
    if (converter == nullptr) converter = open_named(names.standard);
    if (converter == nullptr) VLIB_ERR(ERR_OPEN_FAILED);
    return converter;
}
