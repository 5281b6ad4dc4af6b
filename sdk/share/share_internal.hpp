// What the share database functions share: the store keys, the layout of a
// share record in memory and in the store, the smb.conf parameter values, the
// build of a fresh store and the import helpers. Helpers that fail record the
// error state themselves unless they say otherwise.
#ifndef VEXA_SHARE_INTERNAL_HPP
#define VEXA_SHARE_INTERNAL_HPP

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vexa/group.h"
#include "vexa/hash.h"
#include "vexa/share.h"
#include "vexa/strlist.h"
#include "vexa/user.h"

namespace vexa::share {

// The store value: a fixed header of 32-bit words, the same on every machine
// whatever the size of a pointer, followed by the record's string bytes.
//   0  zero
//   4  six string offsets, from the record image (the value from offset 4)
//   28 fType, browseable, ftp write only
//   40 the value's size
//   44 the record size (the image: 44 bytes of header and the strings)
//   48 the string bytes, the name's zero last
constexpr int kImageHeader = 44;
constexpr int kValueHeader = 4 + kImageHeader;
constexpr int kStrings = 6;

// The six strings of a record in field order.
inline char* VEXASHARE::*const kStringFields[kStrings] = {
    &VEXASHARE::szName,         &VEXASHARE::szComment,  &VEXASHARE::szPath,
    &VEXASHARE::szInvalidUsers, &VEXASHARE::szWriteList, &VEXASHARE::szReadList,
};

// True when text holds a byte below 0x20: it would end or break a line of
// smb.conf and could forge parameters of its own.
[[nodiscard]] bool has_control(std::string_view text);

// The upper-case form of a share name as a store key (without its zero), or
// nothing with the error state set (a text that cannot be converted, or one
// longer than 491 bytes).
[[nodiscard]] std::optional<std::string> upper_key(const char* name);

// Builds a compact record from the given strings (null: empty) and ints.
// Checks as VEXAShareAlloc; null with the error state set.
[[nodiscard]] PVEXASHARE alloc_record(const char* const strings[kStrings], int fType, int browseable,
                                      int ftpWriteOnly);

// The store value of a record (any layout; VEXAShareAlloc's checks are the
// caller's); free it with free(). Null with the error state set.
[[nodiscard]] void* pack_record(const VEXASHARE& share);

// Unpacks a store value of length bytes into *share. The size word must equal
// length, the string offsets must fall inside the strings, the last byte must
// be 0, and no string may hold a control byte. False with the error state set.
[[nodiscard]] bool unpack(const void* value, int length, PVEXASHARE* share);

// Share kinds of enumeration.
[[nodiscard]] bool is_usb_name(std::string_view name);
[[nodiscard]] bool is_sata_name(std::string_view name);

// The smb.conf values: fType from "guest ok" and "writeable" (1, 2, 4 or -1),
// and back into two buffers of at least 4 bytes (0 or -1).
int ShareFTypeGetFromConf(const char* szGuestOk, const char* szWriteable);
int ShareFTypeSetToConf(int fType, char* szGuestOk, char* szWriteable, int cbGuestOk, int cbWriteable);

// Collapses exact duplicates of a comma-separated list, rewritten in place in
// the hash's bucket order. 1 rewritten, 0 empty, -1.
int RemoveSameUsers(char* szUserList);

// The account sets a build converts user lists against, opened once for the
// whole file.
struct AccountSets {
    PGROUP_DB groups = nullptr;
    PUSER_DB users = nullptr;
    AccountSets() = default;
    AccountSets(const AccountSets&) = delete;
    AccountSets& operator=(const AccountSets&) = delete;
    ~AccountSets();
    [[nodiscard]] bool open();
};

// A share record from a section's parameters; null with the error state set.
PVEXASHARE ShareAllocFromConf(const char* szName, const VLIBSzHash* pHash, const AccountSets& sets);

// Stores one section read from smb.conf: a share (type 0) from hash, a
// reserved section (type 1) from list. 0 or -1.
int ShareDBSetOne(PVEXASHAREDB pShareDb, const VLIBSzList* pList, const VLIBSzHash* pHash, const char* szName,
                  int type, const AccountSets& sets);

// Opens the store at path without creating it. Null with the error state set.
PVEXABDB open_existing(const char* path);

// Builds a complete store from smb.conf in a directory private to this
// process and moves it to path. before_move (when given) runs between the
// build and the move; false from it stops the move. True, or false with the
// error state set; a failed build leaves nothing behind.
[[nodiscard]] bool build_into(const char* path, const std::function<bool()>& before_move = {});

// The modification time of smb.conf as the store stamps it.
inline int sync_time(time_t mtime) { return static_cast<int>(mtime); }

}  // namespace vexa::share

#endif
