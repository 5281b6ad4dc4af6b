/*
 * Converts share records between three forms: the in-memory VEXASHARE with its strings packed
 * right after the struct, the store value of fixed 32-bit words, and the parameters of an smb.conf
 * section. alloc_record and pack_record share one string layout from place, and unpack reverses
 * pack_record against the header described in share_internal.hpp. On import, ShareDBSetOne stores
 * one parsed section, building a share through ShareAllocFromConf, whose user lists convert_list
 * converts against an AccountSets opened beforehand. build_into builds a whole store in a private
 * directory and only then renames it over the target.
 */
#include "share_internal.hpp"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "user/store_set.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/str.h"
#include "vexa/support/raii.hpp"
#include "vexa/unicode.h"
#include "vexa_private.h"

namespace vexa::share {

namespace {

// Reads a 32-bit word at any byte offset; memcpy avoids any alignment requirement, and the word is
// in host byte order here and in put_word alike.
uint32_t word_at(const unsigned char* bytes, int offset) {
    uint32_t word = 0;
    std::memcpy(&word, bytes + offset, sizeof word);
    return word;
}

void put_word(unsigned char* bytes, int offset, uint32_t word) { std::memcpy(bytes + offset, &word, sizeof word); }

// Where each string lands in an area of `area` bytes filled from its end
// downward in field order; an absent string points at the area's last byte.
struct Placement {
    size_t length[kStrings] = {};
    int offset[kStrings] = {};
    int area = 0;
};

// Works in two passes: first it sums the bytes of the non-empty strings plus their zeros, then it
// hands out offsets from the area's end downward. Example: name "a", no comment, path "/x" and
// three empty lists give a total of 2 + 3 = 5; the name gets offset 3, the path offset 0, and the
// comment and lists get 4. It returns false once the running total passes INT_MAX/2, which keeps
// the later header additions within int.
bool place(const char* const strings[kStrings], Placement* out) {
    size_t total = 0;
    for (int i = 0; i < kStrings; ++i) {
        out->length[i] = strings[i] != nullptr ? std::strlen(strings[i]) : 0;
        if (out->length[i] > 0) total += out->length[i] + 1;
        if (total > static_cast<size_t>(INT_MAX / 2)) return false;
    }
    out->area = static_cast<int>(total);
    int position = out->area;
    for (int i = 0; i < kStrings; ++i) {
        if (out->length[i] == 0) {
            // An absent or empty string takes no bytes and reads as empty by pointing at the
            // area's last byte, which is the zero that ends the first non-empty string placed.
            out->offset[i] = out->area - 1;
        } else {
            position -= static_cast<int>(out->length[i] + 1);
            out->offset[i] = position;
        }
    }
    return true;
}

}  // namespace

// Bytes are compared unsigned, so UTF-8 bytes from 0x80 up pass and only 0x00–0x1F count; a view
// built from a C string stops at its zero, so the zero itself never counts.
bool has_control(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) return true;
    }
    return false;
}

// A length that reaches the buffer size is refused rather than cut short: the key would not have
// fit together with its zero.
std::optional<std::string> upper_key(const char* name) {
    char buffer[SHARE_KEY_BUFFER] = {};
    const int length = VLIBUnicodeUTF8StrUpper(name, buffer, sizeof buffer);
    if (length < 0) return std::nullopt;
    if (length >= static_cast<int>(sizeof buffer)) {
        VLIB_ERR(ERR_BAD_SHARE_NAME);
        return std::nullopt;
    }
    return std::string(buffer, static_cast<size_t>(length));
}

// The name and the path are required; the name must pass VEXAShareNameIsValid and the path must
// start with '/'. The other four strings may be null and are then stored empty.
PVEXASHARE alloc_record(const char* const strings[kStrings], int fType, int browseable, int ftpWriteOnly) {
    if (strings[0] == nullptr || strings[2] == nullptr || fType < 0 || browseable < 0 || ftpWriteOnly < 0) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    if (VEXAShareNameIsValid(strings[0]) != 1) {
        VLIB_ERR(ERR_BAD_SHARE_NAME);
        return nullptr;
    }
    if (strings[2][0] != '/') {
        VLIB_ERR(ERR_BAD_PATH);
        return nullptr;
    }
    // The loop starts at 1 because the name is already held to VEXAShareNameIsValid's character
    // set, which admits no control byte.
    for (int i = 1; i < kStrings; ++i) {
        if (strings[i] != nullptr && has_control(strings[i])) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return nullptr;
        }
    }
    Placement placement;
    if (!place(strings, &placement)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    // The strings live in the same allocation right after the struct (record + 1), so one free()
    // releases the whole record; with the example area of 5 the block is sizeof(VEXASHARE) + 5
    // bytes.
    const int size = static_cast<int>(sizeof(VEXASHARE)) + placement.area;
    auto* record = static_cast<PVEXASHARE>(std::calloc(1, static_cast<size_t>(size)));
    if (record == nullptr) {
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    char* area = reinterpret_cast<char*>(record + 1);
    for (int i = 0; i < kStrings; ++i) {
        if (placement.length[i] > 0) std::memcpy(area + placement.offset[i], strings[i], placement.length[i]);
        // Every string field is set, absent ones included, so no string field of the record is
        // left null.
        record->*kStringFields[i] = area + placement.offset[i];
    }
    record->fType = fType;
    record->browseable = browseable;
    record->ftpWriteOnly = ftpWriteOnly;
    // cbAlloc and cbRecord start out equal; unpack may later leave cbAlloc larger than cbRecord
    // when it reuses a bigger buffer.
    record->cbAlloc = size;
    record->cbRecord = size;
    return record;
}

// Uses the same placement as alloc_record, so a compact record and its store value hold the
// strings in the same order. Offsets are written relative to the image that starts at byte 4,
// hence kImageHeader is added to each. Example: an area of 5 gives a 53-byte value, word 40 = 53,
// word 44 = 49 and a name offset word of 44 + 3 = 47.
void* pack_record(const VEXASHARE& share) {
    const char* strings[kStrings];
    for (int i = 0; i < kStrings; ++i) strings[i] = share.*kStringFields[i];
    Placement placement;
    if (!place(strings, &placement)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    const int size = kValueHeader + placement.area;
    // calloc leaves word 0 and every unused byte zero, and that supplies each string's terminator,
    // since only the string bytes themselves are copied.
    auto* value = static_cast<unsigned char*>(std::calloc(1, static_cast<size_t>(size)));
    if (value == nullptr) {
        VLIBSyslog(LOG_ERR, "%s:%d errno=%d/%m, malloc failed.\n", VEXA_SOURCE, __LINE__, errno);
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    for (int i = 0; i < kStrings; ++i) {
        put_word(value, 4 + 4 * i, static_cast<uint32_t>(kImageHeader + placement.offset[i]));
        if (placement.length[i] > 0) {
            std::memcpy(value + kValueHeader + placement.offset[i], strings[i], placement.length[i]);
        }
    }
    put_word(value, 28, static_cast<uint32_t>(share.fType));
    put_word(value, 32, static_cast<uint32_t>(share.browseable));
    put_word(value, 36, static_cast<uint32_t>(share.ftpWriteOnly));
    put_word(value, 40, static_cast<uint32_t>(size));
    put_word(value, 44, static_cast<uint32_t>(size - 4));
    return value;
}

bool unpack(const void* value, int length, PVEXASHARE* share) {
    const auto* bytes = static_cast<const unsigned char*>(value);
    // Every field is checked against the value's true length before it is
    // trusted: a store file is not proof against damage or tampering.
    if (length <= kValueHeader || word_at(bytes, 40) != static_cast<uint32_t>(length) ||
        word_at(bytes, 44) != static_cast<uint32_t>(length - 4) || bytes[length - 1] != 0) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return false;
    }
    // The string area is everything after the 48-byte header; because its last byte was checked to
    // be 0, every string that starts inside the area also ends inside it.
    const int area = length - kValueHeader;
    const char* strings = reinterpret_cast<const char*>(bytes + kValueHeader);
    int offset[kStrings];
    for (int i = 0; i < kStrings; ++i) {
        const uint32_t image_offset = word_at(bytes, 4 + 4 * i);
        // A valid offset lies in [44, 44 + area), because offsets count from the image at byte 4.
        // Example: in a 53-byte value, 47 maps to string offset 3.
        if (image_offset < static_cast<uint32_t>(kImageHeader) ||
            image_offset >= static_cast<uint32_t>(kImageHeader + area)) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return false;
        }
        offset[i] = static_cast<int>(image_offset) - kImageHeader;
        if (has_control(strings + offset[i])) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return false;
        }
    }
    // The words are read unsigned and then cast, so any word with its top bit set turns negative,
    // and the record is then refused.
    const int ints[3] = {static_cast<int>(word_at(bytes, 28)), static_cast<int>(word_at(bytes, 32)),
                         static_cast<int>(word_at(bytes, 36))};
    if (ints[0] < 0 || ints[1] < 0 || ints[2] < 0) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return false;
    }
    const int need = static_cast<int>(sizeof(VEXASHARE)) + area;
    // capacity passes the current allocation size of *share (0 when there is none) to
    // VEXACheckAndRealloc and afterwards becomes the record's cbAlloc.
    int capacity = *share != nullptr ? (*share)->cbAlloc : 0;
    if (VEXACheckAndRealloc(reinterpret_cast<void**>(share), &capacity, need) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXACheckAndRealloc failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
        return false;
    }
    PVEXASHARE record = *share;
    char* target = reinterpret_cast<char*>(record + 1);
    // The area is copied whole, so each field keeps its relative offset from the value and the
    // shared final zero is preserved for the empty strings.
    std::memcpy(target, strings, static_cast<size_t>(area));
    for (int i = 0; i < kStrings; ++i) record->*kStringFields[i] = target + offset[i];
    record->fType = ints[0];
    record->browseable = ints[1];
    record->ftpWriteOnly = ints[2];
    record->cbAlloc = capacity;
    record->cbRecord = need;
    return true;
}

// Matches "usbbackup", or "usbshare" followed only by digits, including none. "usbshare" and
// "usbshare12" match; "usbshare1a" and "USBshare1" do not.
bool is_usb_name(std::string_view name) {
    if (name == "usbbackup") return true;
    constexpr std::string_view prefix = "usbshare";
    if (name.substr(0, prefix.size()) != prefix) return false;
    for (const char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool is_sata_name(std::string_view name) { return name == "satashare" || name == "satabackup"; }

// Only exact, case-sensitive values count. Any pair other than the three accepted ones, for
// example guest "no" with writeable "yes", yields -1 with ERR_OPERATION_FAILED.
int ShareFTypeGetFromConf(const char* szGuestOk, const char* szWriteable) {
    if (szGuestOk == nullptr || szWriteable == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const bool guest = std::strcmp(szGuestOk, "yes") == 0;
    const bool no_guest = std::strcmp(szGuestOk, "no") == 0;
    const bool write = std::strcmp(szWriteable, "yes") == 0;
    const bool no_write = std::strcmp(szWriteable, "no") == 0;
    if (guest && write) return SHARE_FTYPE_RW;
    if (guest && no_write) return SHARE_FTYPE_RO;
    if (no_guest && no_write) return SHARE_FTYPE_NA;
    VLIB_ERR(ERR_OPERATION_FAILED);
    return -1;
}

// When several bits are set, NA wins over RW and RW wins over RO; each buffer needs at least 4
// bytes so that "yes" and its zero fit.
int ShareFTypeSetToConf(int fType, char* szGuestOk, char* szWriteable, int cbGuestOk, int cbWriteable) {
    if (szGuestOk == nullptr || szWriteable == nullptr || fType <= 0 || cbGuestOk < 4 || cbWriteable < 4) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const char* guest = nullptr;
    const char* write = nullptr;
    if (fType & SHARE_FTYPE_NA) {
        guest = "no";
        write = "no";
    } else if (fType & SHARE_FTYPE_RW) {
        guest = "yes";
        write = "yes";
    } else if (fType & SHARE_FTYPE_RO) {
        guest = "yes";
        write = "no";
    } else {
        VLIB_ERR(ERR_BAD_SHARE_TYPE);
        return -1;
    }
    std::snprintf(szGuestOk, static_cast<size_t>(cbGuestOk), "%s", guest);
    std::snprintf(szWriteable, static_cast<size_t>(cbWriteable), "%s", write);
    return 0;
}

// Items are split on commas with no trimming, so " a" and "a" stay distinct, and empty items drop
// out. Each item becomes a hash key, and the keys come back in hash order joined by commas. For
// example, "b,,a,b" becomes "a,b" or "b,a". The result is 1 after any rewrite, even when nothing
// changed.
int RemoveSameUsers(char* szUserList) {
    if (szUserList == nullptr) {
        VLIBSyslog(LOG_ERR, "%s:%d szUserList is NULL!!\n", VEXA_SOURCE, __LINE__);
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (szUserList[0] == '\0') return 0;
    HeapPtr<VLIBSzHash> hash(VLIBSzHashAlloc(1024));
    HeapPtr<VLIBSzList> list(PslVLIBSzListAlloc(1024));
    if (!hash || !list) {
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    std::string_view rest(szUserList);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string item(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (item.empty()) continue;
        // VLIBSzHashSetValue takes the hash by address and may replace it, so ownership is
        // released for the call and taken back on whatever pointer comes back, failure included.
        PVLIBSzHash grown = hash.release();
        const int set = VLIBSzHashSetValue(&grown, item.c_str(), "1");
        hash.reset(grown);
        if (set < 0) return -1;
    }
    // The list is handed off the same way, because the enumeration fills it through its address.
    PVLIBSzList keys = list.release();
    const int count = VLIBSzHashEnumKey(hash.get(), &keys);
    list.reset(keys);
    if (count < 0) return -1;
    std::string joined;
    for (int i = 0; i < static_cast<int>(list->nItem); ++i) {
        if (i > 0) joined += ',';
        joined += SzVLIBSzListGet(list.get(), i);
    }
    // Never longer than the input: duplicates and empty items only go.
    std::memcpy(szUserList, joined.c_str(), joined.size() + 1);
    return 1;
}

// Either handle may be open on its own, as when open() opened the group set but then failed on the
// user set; each handle is closed only if it is non-null.
AccountSets::~AccountSets() {
    if (users != nullptr) VEXAUserDBClose(users);
    if (groups != nullptr) VEXAGroupDBClose(groups);
}

bool AccountSets::open() {
    groups = VEXAGroupDBOpen();
    if (groups == nullptr) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return false;
    }
    users = VEXAUserDBOpen();
    if (users == nullptr) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return false;
    }
    return true;
}

namespace {

// The stored form of one user list of a section: nothing when the list is
// absent or could not be converted at all.
std::optional<std::string> convert_list(const char* raw, int index, const AccountSets& sets) {
    // index is the list's position in ShareAllocFromConf: 0 is invalid users, 1 the write list, 2
    // the read list. Only index 0 keeps entries that do not convert.
    if (raw == nullptr) return std::nullopt;
    if (raw[0] == '\0') return std::string{};
    char* buffer = nullptr;
    int capacity = 0;
    const int converted = VEXAUserGetValidUserList2(raw, &buffer, &capacity, sets.groups, sets.users);
    HeapPtr<char> owner(buffer);
    // The whole list is tried first; the entry-by-entry pass below runs only when that conversion
    // fails.
    if (converted == 0) return std::string(buffer != nullptr ? buffer : "");
    VLIBSyslog(LOG_NOTICE, "%s:%d VEXAUserGetValidUserList2 error. sz[%d]=[%s]", VEXA_SOURCE, __LINE__, index, raw);
    // One entry that cannot be converted must cost only that entry. An
    // invalid-user entry is kept as written: dropping it would let the
    // account it names in.
    std::string result;
    std::string_view rest(raw);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string entry(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        // Trimming works in place and may end the text with an earlier zero, so the size is
        // re-read up to that zero before the empty check.
        VLIBStrTrimSpace(entry.data(), nullptr);
        entry.resize(std::strlen(entry.c_str()));
        if (entry.empty()) continue;
        char* one = nullptr;
        int one_capacity = 0;
        const int single = VEXAUserGetValidUserList2(entry.c_str(), &one, &one_capacity, sets.groups, sets.users);
        HeapPtr<char> one_owner(one);
        std::string kept;
        if (single == 0) {
            kept = one != nullptr ? one : "";
        } else if (index == 0 && !has_control(entry)) {
            kept = entry;
        }
        if (kept.empty()) continue;
        if (!result.empty()) result += ',';
        result += kept;
    }
    return result;
}

// Looks for an item exactly equal to "@users", with no trimming or case folding; an absent list
// holds none.
bool holds_users_group(const std::optional<std::string>& list) {
    if (!list) return false;
    std::string_view rest(*list);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        if (rest.substr(0, comma) == "@users") return true;
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    return false;
}

}  // namespace

// fType comes from the first list, in the order invalid users, write list, read list, whose
// converted form holds "@users", giving NA, RW or RO. Example: "@users" in both the write and the
// read list gives RW. When no list holds it, "guest ok" and "writeable" decide, and an
// unrecognised pair is logged and falls back to RO.
PVEXASHARE ShareAllocFromConf(const char* szName, const VLIBSzHash* pHash, const AccountSets& sets) {
    if (szName == nullptr || pHash == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    if (sets.groups == nullptr || sets.users == nullptr) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return nullptr;
    }
    const char* comment = SzVLIBSzHashGetValue(pHash, "comment");
    const char* path = SzVLIBSzHashGetValue(pHash, "path");
    const char* raw[3] = {SzVLIBSzHashGetValue(pHash, "invalid users"), SzVLIBSzHashGetValue(pHash, "write list"),
                          SzVLIBSzHashGetValue(pHash, "read list")};
    static constexpr int kListFType[3] = {SHARE_FTYPE_NA, SHARE_FTYPE_RW, SHARE_FTYPE_RO};
    std::optional<std::string> lists[3];
    int fType = 0;
    for (int i = 0; i < 3; ++i) {
        lists[i] = convert_list(raw[i], i, sets);
        if (fType == 0 && holds_users_group(lists[i])) fType = kListFType[i];
    }
    if (fType == 0) {
        const char* guest = SzVLIBSzHashGetValue(pHash, "guest ok");
        const char* write = SzVLIBSzHashGetValue(pHash, "writeable");
        fType = ShareFTypeGetFromConf(guest, write);
        if (fType < 0) {
            VLIBSyslog(LOG_ERR, "%s:%d errno=%d unknown error!! guest ok = %s, writeable = %s", VEXA_SOURCE,
                       __LINE__, VLIBErrGet(), guest != nullptr ? guest : "NULL", write != nullptr ? write : "NULL");
            fType = SHARE_FTYPE_RO;
        }
    }
    const char* browse = SzVLIBSzHashGetValue(pHash, "browseable");
    const char* ftp = SzVLIBSzHashGetValue(pHash, "ftp write only");
    // Missing parameters take the defaults: browseable stays 1 unless the value is exactly "no",
    // and ftp write only stays 0 unless it is exactly "yes".
    const int browseable = browse != nullptr && std::strcmp(browse, "no") == 0 ? 0 : 1;
    const int ftpWriteOnly = ftp != nullptr && std::strcmp(ftp, "yes") == 0 ? 1 : 0;
    // An absent list passes null and is stored empty. The c_str pointers stay valid because lists
    // outlives the alloc_record call that copies them.
    const char* strings[kStrings] = {
        szName,
        comment,
        path,
        lists[0] ? lists[0]->c_str() : nullptr,
        lists[1] ? lists[1]->c_str() : nullptr,
        lists[2] ? lists[2]->c_str() : nullptr,
    };
    return alloc_record(strings, fType, browseable, ftpWriteOnly);
}

// General sections go through VEXAShareDBSet with no old name, so a later section whose upper-case
// name matches a stored share is refused with ERR_SHARE_EXISTS. Reserved sections store their line
// list under the section name as given, and only when it is non-empty.
int ShareDBSetOne(PVEXASHAREDB pShareDb, const VLIBSzList* pList, const VLIBSzHash* pHash, const char* szName,
                  int type, const AccountSets& sets) {
    if (pShareDb == nullptr || pList == nullptr || pHash == nullptr || szName == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (type == SHARE_SECTION_GENERAL) {
        // An empty general section stores nothing and reports -1.
        if (pHash->nEntry == 0) return -1;
        HeapPtr<VEXASHARE> share(ShareAllocFromConf(szName, pHash, sets));
        if (!share) {
            VLIBSyslog(LOG_ERR, "%s:%d ShareAllocFromConf [%s] failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__, szName,
                       VLIBErrGet());
            return -1;
        }
        if (VEXAShareDBSet(pShareDb, nullptr, share.get()) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXAShareDBSet failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
            return -1;
        }
        return 0;
    }
    if (type == SHARE_SECTION_RESERVED) {
        if (pList->nItem >= 1 && VEXAListDBSet(pShareDb->pDb, szName, pList) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXAListDBSet [%s] failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__, szName,
                       VLIBErrGet());
            return -1;
        }
        return 0;
    }
    VLIB_ERR(ERR_BAD_SECTION_TYPE);
    VLIBSyslog(LOG_ERR, "%s:%d section type is unexpected! iSecType=%d", VEXA_SOURCE, __LINE__, type);
    return -1;
}

// The store is opened read-write without O_CREAT, so a missing store file fails instead of being
// created empty.
PVEXABDB open_existing(const char* path) { return VEXABDbOpen(path, O_RDWR, 0); }

bool build_into(const char* path, const std::function<bool()>& before_move) {
    const std::string target = path;
    // The default store uses its own temporary prefix; any other target uses the target path plus
    // ".tmp".
    const std::string prefix = target == SZF_SHARE_DB ? std::string(SZF_SHARE_DB_TMP) : target + ".tmp";
    store_set::PrivateDir dir;
    if (!dir.make(prefix)) {
        const int err = errno;
        VLIBSyslog(LOG_ERR, "%s:%d mkdtemp(%s) failed. errno=%d/%m", VEXA_SOURCE, __LINE__, prefix.c_str(), err);
        VLIB_ERR(err == EACCES ? ERR_ACCESS_DENIED : ERR_OPEN_FAILED);
        return false;
    }
    const std::string store = dir.file("share");
    {
        // fresh only wraps the handle, so its pDb is closed by hand below, on the failure path as
        // well.
        VEXASHAREDB fresh{VEXABDbOpen(store.c_str(), O_RDWR | O_CREAT, 0)};
        if (fresh.pDb == nullptr) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbOpen [%s] failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__, store.c_str(),
                       VLIBErrGet());
            return false;
        }
        bool built = VEXABDbDeprecatedSet(fresh.pDb, 0) == 0;
        if (built) {
            // The "e" in "re" is the glibc flag that sets close-on-exec on the opened file.
            UniqueFile conf(std::fopen(platform::path(SZF_SMB_CONF).c_str(), "re"));
            if (!conf) {
                VLIB_ERR(ERR_OPEN_FAILED);
                built = false;
            } else {
                built = VEXAShareDBBuild(conf.get(), &fresh) == 0;
            }
        }
        // Closed before the file moves, so that everything reached it.
        VEXABDbClose(fresh.pDb);
        if (!built) return false;
    }
    if (before_move && !before_move()) return false;
    // Under POSIX, rename replaces the target in one step when both paths are on one file system,
    // so a reader sees either the old store or the new one.
    if (rename(platform::path(store).c_str(), platform::path(target).c_str()) != 0) {
        const int err = errno;
        VLIBSyslog(LOG_ERR, "%s:%d rename(%s, %s) = (%d)/%m", VEXA_SOURCE, __LINE__, store.c_str(), target.c_str(),
                   err);
        VLIB_ERR(err == EACCES ? ERR_ACCESS_DENIED : ERR_RENAME_FAILED);
        return false;
    }
    return true;
}

}  // namespace vexa::share
