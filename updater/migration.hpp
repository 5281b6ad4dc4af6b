// What the configuration migration's source files share: the names its log
// lines carry, a scoped named lock, and the steps kept in files of their own.
#ifndef UPDATER_MIGRATION_HPP
#define UPDATER_MIGRATION_HPP

#include "vexa/lock.h"

namespace migration {

// Log lines of the migration name the program and the step list's function.
inline constexpr const char* kSource = "updater";
inline constexpr const char* kFunction = "UPDTUpdateConfig";

inline constexpr const char* kVexaInfo = "/etc/vexainfo.conf";

// The system's timeout for taking the locks of the files it edits.
inline constexpr int kLockTimeout = 5;

// Holds named locks (vexa/lock.h) exclusively for the life of the object.
class ExclusiveLock {
public:
    explicit ExclusiveLock(int bits) : bits_(bits), held_(VLIBFileLock(bits | LOCK_EX | LOCK_NB, kLockTimeout) == 0) {}
    ~ExclusiveLock() {
        if (held_) VLIBFileUnlock(bits_);
    }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

    bool held() const { return held_; }

private:
    int bits_;
    bool held_;
};

// Points the home directories of ordinary users at the homes share. True when
// "/etc/passwd" was rewritten.
bool RewriteUserHomes();

// Adds the mail service groups and users that are missing. True when every
// missing one was added.
bool CreateMailAccounts();

// Resets the language keys of vexainfo that do not suit the device's sales region.
bool ResetLanguageKeys();

}  // namespace migration

#endif
