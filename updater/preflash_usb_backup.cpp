// Old firmware kept a single USB backup job: three vexainfo keys and a
// crontab line for its own command. The new firmware keeps it as the local
// backup set "MyBackupSet", started by the local backup command.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "preflash_steps.hpp"
#include "vexa/bkpset.h"
#include "vexa/error.h"
#include "vexa/kvfile.h"
#include "vexa/lock.h"
#include "vexa/platform/platform.hpp"
#include "vexa/schedule.h"
#include "vexa/share.h"
#include "vexa/str.h"
#include "vexa/strlist.h"
#include "vexa/support/named_lock.hpp"
#include "vexa/support/shown.hpp"
#include "vexa/syslog.h"

namespace preflash {

namespace {

constexpr const char* kSetName = "MyBackupSet";
constexpr const char* kUsbBackupCommand = "/usr/vexa/bin/vexausbbkp";
constexpr const char* kLocalBackupCommand = "/usr/vexa/bin/vexalocalbkp";
constexpr const char* kMaxSharesKey = "maxshares";
constexpr const char* kSharesKey = "usbbkpshares";
constexpr const char* kIdKey = "usbbkpid";
constexpr const char* kResultKey = "usbbkpresult";
constexpr const char* kOldKeys[] = {kSharesKey, kIdKey, kResultKey};

// Room one share takes in the job's share list: the longest share name and
// its separator.
constexpr int kShareRoom = 493;
// More shares than an appliance of this family serves. A larger count comes
// from a damaged file and would make the list's room run into gigabytes.
constexpr long kMaxShares = 4096;

// The job's share list: a heap block the join may move or grow.
struct ShareList {
    ShareList() = default;
    ShareList(const ShareList&) = delete;
    ShareList& operator=(const ShareList&) = delete;
    ~ShareList() { std::free(text); }

    char* text = nullptr;
    int size = 0;
};

struct NameList {
    PVLIBSzList list;
    ~NameList() { VLIBSzListFree(list); }
};

void log_read_failure(int line, const char* file, const char* key) {
    VLIBSyslog(LOG_ERR, "%s:%d VLIBFileGetKeyValue() failed!! szFile=[%s], szKey=[%s], vexaerr=[0x%04X]", kSource, line,
               file, key, VLIBErrGet());
}

// Anything there, a dangling link included, means the sets were made before.
bool local_sets_exist() {
    struct stat status {};
    return lstat(vexa::platform::path(SZF_LOCALBKP_CONF).c_str(), &status) == 0 || errno != ENOENT;
}

// The room of the share list from the factory share count; 0 when it has
// none that an appliance can serve.
int share_list_room() {
    char value[32] = {};
    if (VLIBFileGetKeyValue(SZF_VEXA_INFO_DEFAULT, kMaxSharesKey, value, sizeof value, 0) < 0) {
        log_read_failure(__LINE__, SZF_VEXA_INFO_DEFAULT, kMaxSharesKey);
        return 0;
    }
    const long shares = std::strtol(value, nullptr, 10);
    if (shares < 1 || shares > kMaxShares) {
        VLIBSyslog(LOG_ERR, "%s:%d Bad share count!! szFile=[%s], szKey=[%s], value=[%s]", kSource, __LINE__,
                   SZF_VEXA_INFO_DEFAULT, kMaxSharesKey, vexa::shown(value).c_str());
        return 0;
    }
    return static_cast<int>(shares) * kShareRoom;
}

bool read_vexainfo(const char* key, char* buffer, int size) {
    if (VLIBFileGetKeyValue(kVexaInfo, key, buffer, size, 0) >= 0) return true;
    log_read_failure(__LINE__, kVexaInfo, key);
    return false;
}

// Every ordinary share, joined with ",". A failure leaves the list as it is:
// the set is made all the same, and its shares can be chosen again.
void join_local_shares(ShareList& shares) {
    NameList names{PslVLIBSzListAlloc(512)};
    if (!names.list) {
        VLIBSyslog(LOG_ERR, "%s:%d Out of memory!! size=[512]", kSource, __LINE__);
        return;
    }
    if (VEXAShareEnum(&names.list, SHARE_ENUM_LOCAL) < 0) {
        VLIBSyslog(LOG_ERR, "%s:%d Fail to enum local shares!! vexaerr=[0x%04X]", kSource, __LINE__, VLIBErrGet());
        return;
    }
    // No share at all: nothing to join, and nothing failed.
    if (names.list->nItem == 0) return;
    std::vector<const char*> items;
    for (uint32_t i = 0; i < names.list->nItem; ++i) items.push_back(SzVLIBSzListGet(names.list, static_cast<int>(i)));
    if (VLIBStrJoin(items.data(), static_cast<int>(items.size()), ",", &shares.text, &shares.size) != 0)
        VLIBSyslog(LOG_ERR, "%s:%d VLIBStrJoin() failed!! vexaerr=[0x%04X]", kSource, __LINE__, VLIBErrGet());
}

// The job's share list: its own, or every ordinary share when it names none.
// False when the list could not be read.
bool read_share_list(ShareList& shares) {
    const int room = share_list_room();
    if (room == 0) return false;
    shares.text = static_cast<char*>(std::calloc(static_cast<size_t>(room), 1));
    if (!shares.text) {
        VLIBSyslog(LOG_ERR, "%s:%d out of memory!! size=[%d]", kSource, __LINE__, room);
        return false;
    }
    shares.size = room;
    if (!read_vexainfo(kSharesKey, shares.text, shares.size)) return false;
    if (shares.text[0] == '\0') join_local_shares(shares);
    return true;
}

// The job id begins with the time of its last backup, year to second, and a
// dash; the set keeps it to the minute. Digits that do not scan count as 0.
std::string last_backup_time(const char* id) {
    if (id[0] == '\0') return {};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    static_cast<void>(std::sscanf(id, "%04d%02d%02d%02d%02d%02d-", &year, &month, &day, &hour, &minute, &second));
    char text[64] = {};
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", year, month, day, hour, minute);
    return text;
}

// The set file is made by the write; one a failed write left behind empty
// would pass this step over on the next attempt of the upgrade.
void remove_empty_set_file() {
    const std::string file = vexa::platform::path(SZF_LOCALBKP_CONF);
    struct stat status {};
    if (lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0) unlink(file.c_str());
}

bool write_local_set(const char* shares, const char* id, const char* result) {
    std::string name = kSetName;
    std::string dest_id = id;
    std::string dest_share = "usbbackup";
    std::string share_list = shares;
    std::string apps;
    std::string time = last_backup_time(id);
    std::string last_result = result;
    LOCALBKP_CONF set{};
    set.destType = LOCALBKP_DEST_USBBKP;
    set.szName = name.data();
    set.szDestId = dest_id.data();
    set.szDestShare = dest_share.data();
    set.szBkpShares = share_list.data();
    set.szBkpApps = apps.data();
    set.szLastBkpTime = time.data();
    set.szLastBkpResult = last_result.data();
    if (VEXALocalBkpConfSetOne(nullptr, &set) == 0) return true;
    const int error = VLIBErrGet();
    remove_empty_set_file();
    VLIBSyslog(LOG_ERR, "%s:%d VEXALocalBkpConfSetOne() failed!! vexaerr=[0x%04X]", kSource, __LINE__, error);
    return false;
}

// Under the settings lock: unlocked, the rewrite could undo another
// program's change. Keys left behind are read by nothing.
bool remove_old_keys() {
    const vexa::NamedLock lock(LK_VEXAINFO);
    bool removed = true;
    for (const char* key : kOldKeys) {
        if (lock.held() && VLIBFileRemoveKey(kVexaInfo, key) >= 0) continue;
        VLIBSyslog(LOG_ERR, "%s:%d File to remove the line [%s]!! szFile=[%s],  vexaerr=[0x%04X]", kSource, __LINE__,
                   key, kVexaInfo, VLIBErrGet());
        removed = false;
    }
    return removed;
}

// The job's times, now for the local backup command. The old line goes only
// once the new one is stored: it is all that is left of the times otherwise.
bool move_schedule() {
    VEXASCHEDULE schedule{};
    const int found = VEXAScheduleGet(kUsbBackupCommand, &schedule);
    if (found < 0) {
        VLIBSyslog(LOG_ERR, "%s:%d Failed to get backup schedule. szCmd=[%s] errno=[0x%04X]", kSource, __LINE__,
                   kUsbBackupCommand, VLIBErrGet());
        return false;
    }
    if (found == 0) return true;
    std::snprintf(schedule.szCommand, sizeof schedule.szCommand, "%s -a \"%s\"", kLocalBackupCommand, kSetName);
    if (VEXAScheduleSet(&schedule) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXAScheduleSet() failed!! szCmd=[%s], errno=[0x%04X]", kSource, __LINE__,
                   schedule.szCommand, VLIBErrGet());
        return false;
    }
    if (VEXAScheduleRemove(kUsbBackupCommand) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXAScheduleRemove() failed!! szCmd=[%s], vexaerr=[0x%04X]", kSource, __LINE__,
                   kUsbBackupCommand, VLIBErrGet());
        return false;
    }
    return true;
}

}  // namespace

bool ConvertUsbBackupSet() {
    if (local_sets_exist()) return true;
    ShareList shares;
    if (!read_share_list(shares)) return false;
    char id[28] = {};
    char result[64] = {};
    if (!read_vexainfo(kIdKey, id, sizeof id) || !read_vexainfo(kResultKey, result, sizeof result)) return false;
    if (!write_local_set(shares.text ? shares.text : "", id, result)) return false;
    const bool removed = remove_old_keys();
    return move_schedule() && removed;
}

}  // namespace preflash
