/*
 * Rewrites smb.conf from the share store. store_text walks the store from its first record,
 * turning reserved records back into their sections as read and share records into one fixed set
 * of parameters. The text is written only when the whole walk succeeds, through a Rewrite that
 * replaces the file once it is complete. The store is then stamped with the new file's
 * modification time.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "kvfile/kvfile_internal.hpp"
#include "share_internal.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/platform/rewrite.hpp"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

namespace {

using vexa::HeapPtr;

// A user list as the share lines write it between "nobody," and "nobody".
std::string list_part(const char* list) {
    // A null or empty list gives nothing, so the line reads "nobody,nobody"; "a,b" gives "a,b,"
    // and so the line "nobody,a,b,nobody".
    if (list == nullptr || list[0] == '\0') return {};
    return std::string(list) + ",";
}

// A reserved section as it was read: its name, then each line indented.
bool reserved_section_dump(const void* value, int length, std::string& out) {
    if (value == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return false;
    }
    // Item 0 of the unpacked list is the section name and the other items are its body lines.
    HeapPtr<VLIBSzList> list(VEXAListDBUnpack(value, length));
    if (!list) {
        VLIBSyslog(LOG_ERR, "%s:%d errno=%d VEXAListDBUnpack() failed!!", VEXA_SOURCE, __LINE__, errno);
        return false;
    }
    if (list->nItem < 1) {
        VLIB_ERR(ERR_BAD_FORMAT);
        return false;
    }
    // Every item is checked before any text is added, so a rejected record leaves out unchanged.
    for (int i = 0; i < static_cast<int>(list->nItem); ++i) {
        // The store is no proof against tampering: a line break in an item
        // would add lines of its own to smb.conf.
        if (vexa::share::has_control(SzVLIBSzListGet(list.get(), i))) {
            VLIB_ERR(ERR_BAD_FORMAT);
            return false;
        }
    }
    out += "[";
    out += SzVLIBSzListGet(list.get(), 0);
    out += "]\n";
    for (int i = 1; i < static_cast<int>(list->nItem); ++i) {
        out += "\t";
        out += SzVLIBSzListGet(list.get(), i);
        out += "\n";
    }
    return true;
}

// A share in the one form every share is written in.
bool general_section_dump(const void* value, int length, PVEXASHARE* share, std::string& out) {
    if (value == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return false;
    }
    if (!vexa::share::unpack(value, length, share)) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXAShareDBUnPack() failed!! vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
        return false;
    }
    const VEXASHARE& record = **share;
    std::string valid;
    // The valid users are the read and write lists joined with a comma: "a" and "b" give "a,b",
    // and if only one list is set it is used alone. RemoveSameUsers then edits the text in place.
    if (record.szReadList[0] != '\0' && record.szWriteList[0] != '\0') {
        valid = std::string(record.szReadList) + "," + record.szWriteList;
    } else {
        valid = record.szReadList[0] != '\0' ? record.szReadList : record.szWriteList;
    }
    if (vexa::share::RemoveSameUsers(valid.data()) < 0) {
        VLIBSyslog(LOG_ERR, "%s:%d RemoveSameUsers() failed! vexaerr=0x%04X, szUserList=[%s]", VEXA_SOURCE,
                   __LINE__, VLIBErrGet(), valid.c_str());
        return false;
    }
    // The in-place edit may end the text early inside the buffer; resizing to the first NUL makes
    // the string match it.
    valid.resize(std::strlen(valid.c_str()));
    char guest[32] = {};
    char writeable[32] = {};
    // The share type becomes the "guest ok" and "writeable" values, each held in a 32-byte buffer.
    if (vexa::share::ShareFTypeSetToConf(record.fType, guest, writeable, sizeof guest, sizeof writeable) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d ShareFTypeSetToConf() failed! vexaerror=0x%04X, session[%s], fType=%d",
                   VEXA_SOURCE, __LINE__, VLIBErrGet(), record.szName, record.fType);
        return false;
    }
    // Parameters are written in a fixed order, each user list framed by "nobody" entries, and the
    // comment in quotes.
    out += "[" + std::string(record.szName) + "]\n";
    out += "\tinvalid users=nobody," + list_part(record.szInvalidUsers) + "nobody\n";
    out += "\tvalid users=nobody," + list_part(valid.c_str()) + "nobody\n";
    out += "\tcomment=\"" + std::string(record.szComment) + "\"\n";
    out += "\tpath=" + std::string(record.szPath) + "\n";
    out += "\tguest ok=" + std::string(guest) + "\n";
    out += std::string("\tbrowseable=") + (record.browseable ? "yes" : "no") + "\n";
    out += std::string("\tftp write only=") + (record.ftpWriteOnly ? "yes" : "no") + "\n";
    out += "\tread list=nobody," + list_part(record.szReadList) + "nobody\n";
    out += "\twrite list=nobody," + list_part(record.szWriteList) + "nobody\n";
    out += "\twriteable=" + std::string(writeable) + "\n";
    return true;
}

// Every record of the store as smb.conf text, in key order: the reserved
// sections first (their keys begin with "#"), then the shares. False when the
// walk ended anywhere but at the end of the store.
bool store_text(PVEXABDB store, std::string& out) {
    // The walk starts in first-record mode; after the first read the cursor is switched to
    // next-record mode so that later reads advance.
    if (VEXABDbCursorSetType(store, BDB_CURSOR_FIRST) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXABDbCursorSetType() failed, vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                   VLIBErrGet());
        return false;
    }
    void* key = nullptr;
    int cbKey = 0;
    void* value = nullptr;
    int cbValue = 0;
    PVEXASHARE share = nullptr;
    HeapPtr<void> key_owner;
    HeapPtr<void> value_owner;
    HeapPtr<VEXASHARE> share_owner;
    for (;;) {
        const int got = VEXABDbCursorGet(store, 0, &key, &cbKey, &value, &cbValue);
        key_owner.release();
        // The owners follow the buffers of the latest read, so those buffers are freed however the
        // walk ends.
        key_owner.reset(key);
        value_owner.release();
        value_owner.reset(value);
        // A failed read ends the walk, and counts as success only when the store reports no more
        // records.
        if (got != 0) return VLIBErrGet() == ERR_DB_NO_MORE_RECORDS;
        if (store->cursorMode != BDB_CURSOR_NEXT && VEXABDbCursorSetType(store, BDB_CURSOR_NEXT) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbCursorSetType() failed, vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return false;
        }
        // A record without a key is logged and skipped, not treated as an error.
        if (key == nullptr || cbKey <= 0) {
            VLIBSyslog(LOG_WARNING, "%s:%d VEXABDbCursorGet() get a NULL key!", VEXA_SOURCE, __LINE__);
            continue;
        }
        const char* text = static_cast<const char*>(key);
        // Keys that begin with "#" hold reserved sections. A key whose name after the "#" is not
        // of reserved type is skipped.
        if (text[0] == '#') {
            if (VEXAShareSectionTypeGet(text + 1) != SHARE_SECTION_RESERVED) continue;
            if (!reserved_section_dump(value, cbValue, out)) {
                VLIBSyslog(LOG_ERR, "%s:%d ReservedSectionDump() failed! key=%s, vexaerr=0x%04X", VEXA_SOURCE,
                           __LINE__, text + 1, VLIBErrGet());
                return false;
            }
            continue;
        }
        // Any other key is a share. One share that fails to dump fails the whole walk, so smb.conf
        // is never written with a share missing.
        const bool dumped = general_section_dump(value, cbValue, &share, out);
        share_owner.release();
        // share_owner follows the latest share pointer, so that share is freed when the walk
        // returns.
        share_owner.reset(share);
        if (!dumped) {
            VLIBSyslog(LOG_ERR, "%s:%d GeneralSectionDump() failed!! key=%s, vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       text, VLIBErrGet());
            return false;
        }
    }
}

}  // namespace

extern "C" int VEXAShareDBDump(PVEXASHAREDB pShareDb) {
    return vexa::guarded(-1, [&] {
        if (pShareDb == nullptr || pShareDb->pDb == nullptr) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }
        std::string text;
        // Nothing is written unless the whole store was turned into text.
        if (!store_text(pShareDb->pDb, text)) return -1;

        // The new smb.conf replaces the old one only once it is complete and
        // on the disk: a full disk never leaves a cut file in its place.
        const std::string target = vexa::platform::path(SZF_SMB_CONF);
        vexa::UniqueFile old(std::fopen(target.c_str(), "re"));
        if (!old) {
            VLIB_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        // The rewrite takes over the old file's owner, group and mode; it
        // asks that the old file was read to its end, which here means none
        // of it is kept.
        if (std::fseek(old.get(), 0, SEEK_END) != 0 || std::fgetc(old.get()) != EOF) {
            VLIB_ERR(ERR_READ_FAILED);
            return -1;
        }
        vexa::platform::Rewrite rewrite(old.get(), target);
        // When begin fails, the old file stays in place and the given code is recorded.
        if (const int code = rewrite.begin(); code != 0) {
            VLIB_ERR(code);
            return -1;
        }
        if (!rewrite.put(text)) {
            VLIB_ERR(ERR_WRITE_FAILED);
            return -1;
        }
        if (const int code = rewrite.commit(ERR_READ_FAILED); code != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d fflush failed!! errno=%d/%m", VEXA_SOURCE, __LINE__, errno);
            VLIB_ERR(code);
            return -1;
        }

        // A failed stat or stamp returns -1, even though smb.conf has already been replaced.
        struct stat status {};
        bool stamped = false;
        if (stat(target.c_str(), &status) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d stat() [%s] failed, errno=%d/%m", VEXA_SOURCE, __LINE__, SZF_SMB_CONF, errno);
            VLIB_ERR(ERR_STAT_FAILED);
        } else if (VEXABDbConfSyncTimeSet(pShareDb->pDb, vexa::share::sync_time(status.st_mtime)) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbConfSyncTimeSet() failed!! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
        } else {
            stamped = true;
        }
        if (!stamped) {
            VLIBSyslog(LOG_ERR, "%s:%d ShareDbConfSyncTimeSet() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        return 0;
    });
}
