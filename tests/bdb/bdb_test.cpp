/*
 * Tests the record store behind the account databases: opening, set/get/delete, duplicate and
 * unique keys, cursor walks, special records and the mapping of failures to error codes and log
 * lines. Store wraps one handle together with the key and value buffers that every read reuses and
 * grows, the way callers share them. Each test works in a fresh TempRoot, and the store file is
 * opened at kStore within it. Cursor tests set a mode with VEXABDbCursorSetType before stepping,
 * and the mode may change after the first step.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "temp_root.hpp"
#include "vexa/bdb.h"
#include "vexa/error.h"
#include "vexa/strlist.h"

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

// Resolved inside the test's temporary root; the umask test stats it through root_.path(kStore).
constexpr const char* kStore = "/tmp/.db.test";

// A store opened for one test and closed at its end; reads share one pair of
// buffers the way the account databases do.
class Store {
public:
    // Owns the handle and the read buffers. Copying is deleted so the handle is closed only once.
    // open_store can still return a Store because a returned prvalue is not copied.
    explicit Store(PVEXABDB db) : db_(db) {}
    // The buffers are freed with free, since the store allocates or grows them for the caller.
    ~Store() {
        if (db_ != nullptr) VEXABDbClose(db_);
        std::free(key_);
        std::free(value_);
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    PVEXABDB get() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }

    // Lengths come from the std::string, so no terminating zero is stored. A failed ASSERT here
    // returns from this helper only, and the calling test goes on.
    void put(const std::string& key, const std::string& value) const {
        ASSERT_EQ(VEXABDbSet(db_, key.data(), static_cast<int>(key.size()), value.data(),
                             static_cast<int>(value.size())), 0) << key;
    }
    // Stores the four bytes of value under a key of explicit length, so a special key can be
    // written with its own CB_ length.
    void put_int(const char* key, int length, int32_t value) const {
        ASSERT_EQ(VEXABDbSet(db_, key, length, &value, sizeof value), 0);
    }

    // Value of key, or "<missing>" with the error code left in the error state.
    std::string value(const std::string& key) {
        // value_ and value_size_ are handed to the store, which may grow the buffer and sets the
        // size to the record length.
        if (VEXABDbGet(db_, key.data(), static_cast<int>(key.size()), &value_, &value_size_) != 0)
            return "<missing>";
        return std::string(static_cast<const char*>(value_), static_cast<size_t>(value_size_));
    }

    // One cursor step; key and value as text, which the terminating zero the
    // store adds makes safe.
    int step(int skip, std::string* key, std::string* value) {
        // In SET mode key_ must already hold the key to look for. On return it holds the key
        // found, so the same buffer carries the search key and the result.
        const int rc = VEXABDbCursorGet(db_, skip, &key_, &key_size_, &value_, &value_size_);
        if (rc == 0) {
            // The store places a zero right after the bytes of both key and value.
            EXPECT_EQ(static_cast<const char*>(key_)[key_size_], '\0');
            EXPECT_EQ(static_cast<const char*>(value_)[value_size_], '\0');
            *key = std::string(static_cast<const char*>(key_), static_cast<size_t>(key_size_));
            *value = static_cast<const char*>(value_);
        }
        return rc;
    }

    // A whole walk as callers write it: the first step in start mode, then on
    // in the direction it gave. Returns the records and the code it ended with.
    std::pair<Records, int> walk(int skip, int start_mode) {
        Records records;
        EXPECT_EQ(VEXABDbCursorSetType(db_, start_mode), 0);
        std::string key;
        std::string value;
        while (step(skip, &key, &value) == 0) {
            records.emplace_back(key, value);
            // The store itself turns FIRST into NEXT after the first step (see
            // FirstModePassesSpecialRecordsAndContinuesAsNext). LAST is switched to PREV here so a
            // backward walk goes on backward. NEXT and PREV are left as they are.
            if (db_->cursorMode == BDB_CURSOR_FIRST) VEXABDbCursorSetType(db_, BDB_CURSOR_NEXT);
            if (db_->cursorMode == BDB_CURSOR_LAST) VEXABDbCursorSetType(db_, BDB_CURSOR_PREV);
        }
        // Read after the last failed step, so a normal end reports ERR_DB_NO_MORE_RECORDS.
        return {records, VLIBErrGet()};
    }

    // Reference accessors so a test can place its own search key in the shared buffers for SET
    // mode.
    void*& key_buffer() { return key_; }
    int& key_size() { return key_size_; }
    void*& value_buffer() { return value_; }
    int& value_size() { return value_size_; }

private:
    PVEXABDB db_;
    void* key_ = nullptr;
    int key_size_ = 0;
    void* value_ = nullptr;
    int value_size_ = 0;
};

class RecordStore : public testing::Test {
protected:
    // allow_dup chooses between duplicate keys kept side by side (1) and a later value replacing
    // an earlier one (0).
    Store open_store(int allow_dup, int flags = O_RDWR | O_CREAT) const {
        return Store(VEXABDbOpen(kStore, flags, allow_dup));
    }
    vexa::test::TempRoot root_;
};

// Built from the pointer and CB_BDB_SYNC_TIME, so it holds exactly the key bytes a cursor step
// returns, including any zero that length covers.
const std::string kSyncKey(SZK_BDB_SYNC_TIME, CB_BDB_SYNC_TIME);

// ---- walks --------------------------------------------------------------------

struct WalkCase {
    const char* name;
    int allow_dup;
    int skip;
    int start_mode;
    Records expected;
};

class StoreWalk : public RecordStore, public testing::WithParamInterface<WalkCase> {};

// The inserts are b, a, b, ab, the sync stamp and then c. A unique store keeps only b=3, while a
// duplicate store keeps b=2 before b=3. Skip 1 hides the sync record, and skip 0 shows it sorted
// before "a", so it comes last in a LAST walk.
TEST_P(StoreWalk, VisitsRecordsInKeyOrderAndEndsWithNoMoreRecords) {
    const WalkCase& c = GetParam();
    Store store = open_store(c.allow_dup);
    ASSERT_TRUE(store);
    store.put("b", "2");
    store.put("a", "1");
    store.put("b", "3");
    store.put("ab", "5");  // a prefix sorts first
    ASSERT_EQ(VEXABDbConfSyncTimeSet(store.get(), 0x41414141), 0);  // "AAAA", readable as text
    store.put("c", "4");

    const auto [records, end_code] = store.walk(c.skip, c.start_mode);
    EXPECT_EQ(records, c.expected);
    EXPECT_EQ(end_code, ERR_DB_NO_MORE_RECORDS);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreWalk, testing::Values(
    WalkCase{"UniqueNext", 0, 1, BDB_CURSOR_NEXT, {{"a", "1"}, {"ab", "5"}, {"b", "3"}, {"c", "4"}}},
    WalkCase{"DuplicateNext", 1, 1, BDB_CURSOR_NEXT, {{"a", "1"}, {"ab", "5"}, {"b", "2"}, {"b", "3"}, {"c", "4"}}},
    WalkCase{"DuplicateWithSpecial", 1, 0, BDB_CURSOR_NEXT,
             {{kSyncKey, "AAAA"}, {"a", "1"}, {"ab", "5"}, {"b", "2"}, {"b", "3"}, {"c", "4"}}},
    WalkCase{"UniqueFirst", 0, 1, BDB_CURSOR_FIRST, {{"a", "1"}, {"ab", "5"}, {"b", "3"}, {"c", "4"}}},
    WalkCase{"UniqueLast", 0, 1, BDB_CURSOR_LAST, {{"c", "4"}, {"b", "3"}, {"ab", "5"}, {"a", "1"}}},
    WalkCase{"DuplicateLastWithSpecial", 1, 0, BDB_CURSOR_LAST,
             {{"c", "4"}, {"b", "3"}, {"b", "2"}, {"ab", "5"}, {"a", "1"}, {kSyncKey, "AAAA"}}}),
    [](const testing::TestParamInfo<WalkCase>& param) { return param.param.name; });

// With skip set, a store holding only special records ends at the first step. Without skip the
// deprecated record comes before the sync stamp.
TEST_F(RecordStore, WalkOverOnlySpecialRecordsEndsAtOnceWhenSkipping) {
    Store store = open_store(1);
    ASSERT_EQ(VEXABDbDeprecatedSet(store.get(), 0), 0);
    ASSERT_EQ(VEXABDbConfSyncTimeSet(store.get(), 7), 0);
    EXPECT_EQ(store.walk(1, BDB_CURSOR_NEXT), std::make_pair(Records{}, ERR_DB_NO_MORE_RECORDS));

    const auto [records, end_code] = store.walk(0, BDB_CURSOR_FIRST);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].first, std::string(SZK_BDB_DEPRECATED, CB_BDB_DEPRECATED));
    EXPECT_EQ(records[1].first, kSyncKey);
}

// The deprecated record is passed over without skip 0, and the mode has become NEXT after that
// first step.
TEST_F(RecordStore, FirstModePassesSpecialRecordsAndContinuesAsNext) {
    Store store = open_store(0);
    ASSERT_EQ(VEXABDbDeprecatedSet(store.get(), 0), 0);
    store.put("x", "1");
    store.put("y", "2");
    ASSERT_EQ(VEXABDbCursorSetType(store.get(), BDB_CURSOR_FIRST), 0);
    std::string key, value;
    ASSERT_EQ(store.step(1, &key, &value), 0);
    EXPECT_EQ(key, "x");
    EXPECT_EQ(store.get()->cursorMode, BDB_CURSOR_NEXT);
    ASSERT_EQ(store.step(1, &key, &value), 0);
    EXPECT_EQ(key, "y");
}

// SET mode finds the smallest key not less than the wanted one. "#" with skip 1 finds "apple",
// while skip 0 finds the sync stamp, which sorts between them. Past the last key the step fails
// with no more records.
TEST_F(RecordStore, SetModePositionsAtTheSmallestKeyNotLess) {
    Store store = open_store(0);
    ASSERT_EQ(VEXABDbConfSyncTimeSet(store.get(), 7), 0);
    for (const char* key : {"apple", "banana", "cherry"}) store.put(key, key);
    const struct {
        const char* wanted;
        int skip;
        const char* found;  // null: end of store
    } cases[] = {{"banana", 1, "banana"}, {"b", 1, "banana"}, {"bz", 1, "cherry"}, {"z", 1, nullptr},
                 {"#", 1, "apple"}, {"#", 0, SZK_BDB_SYNC_TIME}};
    // A fatal check ends only the row it is in.
    const auto check_row = [&store](const auto& c) {
        ASSERT_EQ(VEXABDbCursorSetType(store.get(), BDB_CURSOR_SET), 0);
        // The old key buffer is freed and replaced with a heap copy of the wanted key, because the
        // store may grow or replace that buffer and Store frees it with free.
        std::free(store.key_buffer());
        store.key_buffer() = strdup(c.wanted);
        store.key_size() = static_cast<int>(std::strlen(c.wanted));
        std::string key, value;
        if (c.found == nullptr) {
            EXPECT_EQ(store.step(c.skip, &key, &value), -1);
            EXPECT_EQ(VLIBErrGet(), ERR_DB_NO_MORE_RECORDS);
            return;
        }
        ASSERT_EQ(store.step(c.skip, &key, &value), 0);
        EXPECT_EQ(key, c.found);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "wanted \"" << c.wanted << "\", skip " << c.skip);
        check_row(c);
    }
}

// ---- records --------------------------------------------------------------------

TEST_F(RecordStore, DuplicateStoreKeepsEveryRecordAndDeleteRemovesThemAll) {
    // A duplicate store walks both records under "1000" in insertion order. One delete removes all
    // of them, and a second delete fails with ERR_NOT_FOUND.
    Store store = open_store(1);
    store.put("1000", "alice");
    store.put("1000", "bob");
    EXPECT_EQ(store.walk(1, BDB_CURSOR_NEXT).first, (Records{{"1000", "alice"}, {"1000", "bob"}}));
    EXPECT_EQ(VEXABDbDelete(store.get(), "1000", 4), 0);
    EXPECT_EQ(store.value("1000"), "<missing>");
    EXPECT_EQ(VLIBErrGet(), ERR_NOT_FOUND);
    EXPECT_EQ(VEXABDbDelete(store.get(), "1000", 4), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_NOT_FOUND);
}

// A special key stays a single record even in a duplicate store. The rebuild check for 2 answering
// 0 shows the second stamp replaced the first.
TEST_F(RecordStore, UniqueStoreReplacesAndSpecialKeyKeepsOneRecordEvenWithDuplicates) {
    Store unique = open_store(0);
    unique.put("admin", "old");
    unique.put("admin", "new");
    EXPECT_EQ(unique.walk(1, BDB_CURSOR_NEXT).first, (Records{{"admin", "new"}}));

    const std::string dup_path = "/tmp/.db.test.dup";
    Store dup(VEXABDbOpen(dup_path.c_str(), O_RDWR | O_CREAT, 1));
    ASSERT_EQ(VEXABDbConfSyncTimeSet(dup.get(), 1), 0);
    ASSERT_EQ(VEXABDbConfSyncTimeSet(dup.get(), 2), 0);
    const auto [records, end_code] = dup.walk(0, BDB_CURSOR_NEXT);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(VEXABDbIsNeedToRebuild(dup.get(), 2), 0);
}

// The inner scope closes the first handle. The reopen has no O_CREAT, so it needs the file to
// exist, starts in NEXT mode, and a plain get returns the first of the duplicates.
TEST_F(RecordStore, RecordsOutliveTheHandleAndAReopenedHandleWalksFromTheStart) {
    {
        Store store = open_store(1);
        store.put("500", "first");
        store.put("500", "second");
    }
    Store store(VEXABDbOpen(kStore, O_RDWR, 1));
    ASSERT_TRUE(store);
    EXPECT_EQ(store.get()->cursorMode, BDB_CURSOR_NEXT);
    EXPECT_EQ(store.value("500"), "first");
    EXPECT_EQ(store.walk(1, BDB_CURSOR_NEXT).first, (Records{{"500", "first"}, {"500", "second"}}));
}

// A read sets the size to the record length and puts a zero after the bytes. It keeps a buffer
// already large enough, grows a smaller one for the 300-byte record, and allocates one when the
// buffer is null.
TEST_F(RecordStore, ReadsHandBackTheLengthAndAZeroAfterTheBytes) {
    Store store = open_store(0);
    store.put("name", "abc");  // stored without a terminator

    // A buffer that is already larger stays where it is.
    void* buffer = std::malloc(64);
    std::memset(buffer, 'x', 64);
    int size = 64;
    void* const before = buffer;
    ASSERT_EQ(VEXABDbGet(store.get(), "name", 4, &buffer, &size), 0);
    EXPECT_EQ(buffer, before);
    EXPECT_EQ(size, 3);
    EXPECT_STREQ(static_cast<const char*>(buffer), "abc");

    // The same pair serves a longer record next.
    const std::string longer(300, 'L');
    store.put("long", longer);
    ASSERT_EQ(VEXABDbGet(store.get(), "long", 4, &buffer, &size), 0);
    EXPECT_EQ(size, 300);
    EXPECT_EQ(static_cast<const char*>(buffer), longer);
    std::free(buffer);

    // No buffer yet: one is made.
    void* fresh = nullptr;
    int fresh_size = 0;
    ASSERT_EQ(VEXABDbGet(store.get(), "name", 4, &fresh, &fresh_size), 0);
    EXPECT_EQ(fresh_size, 3);
    EXPECT_STREQ(static_cast<const char*>(fresh), "abc");
    std::free(fresh);
}

// Refused with ERR_BAD_PARAMETERS: zero key or value length, a null handle, a null key, a null
// buffer pointer, and cursor types 0 and 6. Opening an empty path returns null with the same code.
TEST_F(RecordStore, RefusesBadArguments) {
    Store store = open_store(0);
    void* buffer = nullptr;
    int size = 0;
    const auto refused = [](int rc) { return rc == -1 && VLIBErrGet() == ERR_BAD_PARAMETERS; };
    EXPECT_TRUE(refused(VEXABDbSet(store.get(), "k", 0, "v", 1)));
    EXPECT_TRUE(refused(VEXABDbSet(store.get(), "k", 1, "v", 0)));
    EXPECT_TRUE(refused(VEXABDbSet(nullptr, "k", 1, "v", 1)));
    EXPECT_TRUE(refused(VEXABDbGet(store.get(), nullptr, 1, &buffer, &size)));
    EXPECT_TRUE(refused(VEXABDbGet(store.get(), "k", 1, nullptr, &size)));
    EXPECT_TRUE(refused(VEXABDbDelete(store.get(), "k", 0)));
    EXPECT_TRUE(refused(VEXABDbCursorSetType(store.get(), 0)));
    EXPECT_TRUE(refused(VEXABDbCursorSetType(store.get(), 6)));
    EXPECT_TRUE(refused(VEXABDbClose(nullptr)));
    EXPECT_EQ(VEXABDbOpen("", O_RDWR, 0), nullptr);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    // SET mode needs the key to look for.
    ASSERT_EQ(VEXABDbCursorSetType(store.get(), BDB_CURSOR_SET), 0);
    // A null key buffer in SET mode leaves nothing to look for, so the step is refused.
    void* key = nullptr;
    int key_size = 0;
    EXPECT_TRUE(refused(VEXABDbCursorGet(store.get(), 1, &key, &key_size, &buffer, &size)));
}

// ---- special records ----------------------------------------------------------------

TEST_F(RecordStore, SyncTimeDecidesTheRebuild) {
    // With no stamp the answer is -1 with ERR_NOT_FOUND. A stamp equal to the given time answers 0
    // and a different one answers 1. The stamp reads back as a 4-byte int32 that the caller frees.
    Store store = open_store(0);
    EXPECT_EQ(VEXABDbIsNeedToRebuild(store.get(), 1000), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_NOT_FOUND);

    ASSERT_EQ(VEXABDbConfSyncTimeSet(store.get(), 1000), 0);
    EXPECT_EQ(VEXABDbIsNeedToRebuild(store.get(), 1000), 0);
    EXPECT_EQ(VEXABDbIsNeedToRebuild(store.get(), 1001), 1);
    void* stamp = nullptr;
    ASSERT_EQ(VEXABDbConfSyncTimeGet(store.get(), &stamp), 0);
    int32_t value = 0;
    std::memcpy(&value, stamp, sizeof value);
    EXPECT_EQ(value, 1000);
    std::free(stamp);

    // A stamp that is not a 4-byte value can never be current.
    ASSERT_EQ(VEXABDbSet(store.get(), SZK_BDB_SYNC_TIME, CB_BDB_SYNC_TIME, "\x01", 1), 0);
    // A 1-byte stamp answers 1 even for a time whose low byte it matches.
    EXPECT_EQ(VEXABDbIsNeedToRebuild(store.get(), 1), 1);
}

// With no flag stored the answer is -1 with ERR_NOT_FOUND. Each value set reads back as written,
// and a record of the wrong size gives -1 with ERR_BAD_FORMAT.
TEST_F(RecordStore, DeprecatedFlagReadsBackWhatWasSet) {
    Store store = open_store(0);
    EXPECT_EQ(VEXABDbDeprecatedGet(store.get()), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_NOT_FOUND);
    for (int flag : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "flag " << flag);
        EXPECT_EQ(VEXABDbDeprecatedSet(store.get(), flag), 0);
        EXPECT_EQ(VEXABDbDeprecatedGet(store.get()), flag);
    }
    ASSERT_EQ(VEXABDbSet(store.get(), SZK_BDB_DEPRECATED, CB_BDB_DEPRECATED, "\x01", 1), 0);
    EXPECT_EQ(VEXABDbDeprecatedGet(store.get()), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_FORMAT);
}

// A stamp from 0 to 300 seconds old is current (0). At 301 seconds, or one second in the future, a
// rebuild is needed (1).
TEST_F(RecordStore, DomainAccountsExpireAfterFiveMinutes) {
    Store store = open_store(0);
    EXPECT_EQ(VEXABDbDomainIsNeedToRebuild(store.get()), 1);  // never stamped

    const struct {
        int age;  // seconds before now; negative: in the future
        int expected;
    } cases[] = {{0, 0}, {300, 0}, {301, 1}, {-1, 1}, {100000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "age " << c.age);
        // The answer depends on the second the store reads the clock in; ask
        // again if the clock moved on meanwhile.
        int answer = -1;
        // Up to five tries; the last answer is kept even if the clock moved during every try.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const std::time_t now = std::time(nullptr);
            store.put_int(SZK_BDB_EXPIRE_TIME, CB_BDB_EXPIRE_TIME, static_cast<int32_t>(now - c.age));
            answer = VEXABDbDomainIsNeedToRebuild(store.get());
            if (std::time(nullptr) == now) break;
        }
        EXPECT_EQ(answer, c.expected);
    }

    // The stamp written is the current time, so it lies between the clock reads before and after.
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(VEXABDbDomainExpireTimeSet(store.get()), 0);
    void* stamp = nullptr;
    ASSERT_EQ(VEXABDbDomainExpireTimeGet(store.get(), &stamp), 0);
    int32_t value = 0;
    std::memcpy(&value, stamp, sizeof value);
    std::free(stamp);
    EXPECT_GE(value, before);
    EXPECT_LE(value, std::time(nullptr));

    // A null handle answers 0, not -1, and still sets ERR_BAD_PARAMETERS.
    EXPECT_EQ(VEXABDbDomainIsNeedToRebuild(nullptr), 0);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
}

// ---- opening and the error mapping ----------------------------------------------------

TEST_F(RecordStore, OpenFailuresMapErrnoToCodes) {
    // A missing parent directory and a missing file both give ERR_FILE_NOT_FOUND, and a text file
    // gives ERR_DB_INVALID. Only the directory gives ERR_OPEN_FAILED, and only it writes a log
    // line, with errno 21.
    root_.write("/tmp/not-a-store", "this is a text file, not a btree\n");
    const struct {
        const char* path;
        int flags;
        int code;
        bool logged;
    } cases[] = {
        {"/tmp/no/such/dir/.db.user", O_RDWR | O_CREAT, ERR_FILE_NOT_FOUND, false},
        {"/tmp/.db.missing", O_RDWR, ERR_FILE_NOT_FOUND, false},
        {"/tmp/not-a-store", O_RDWR, ERR_DB_INVALID, false},
        {"/tmp", O_RDWR, ERR_OPEN_FAILED, true},  // a directory
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string logged_before = root_.syslog();
        EXPECT_EQ(VEXABDbOpen(c.path, c.flags, 0), nullptr);
        EXPECT_EQ(VLIBErrGet(), c.code);
        // Only the log text added by this row is compared.
        const std::string logged = root_.syslog().substr(logged_before.size());
        if (c.logged)
            EXPECT_THAT(logged, testing::MatchesRegex("5 bdb_open:[0-9]+ errno=21/Is a directory, dbopen failed\\.\n"));
        else
            EXPECT_EQ(logged, "");
    }
}

// Root may write anywhere, so the refusal is seen by a child that gives up
// root first.
TEST_F(RecordStore, CreatingInAReadOnlyDirectoryIsAccessDenied) {
    const std::string dir = root_.path("/tmp/readonly");
    ASSERT_EQ(mkdir(dir.c_str(), 0555), 0);
    // Lets the child, once it is no longer root, get through the temp root to the read-only
    // directory.
    chmod(root_.dir().c_str(), 0755);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Gives up root to user and group 65534, exiting with 2 if that fails. _exit keeps the
        // child from running the parent's exit handlers and test teardown.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        const bool denied = VEXABDbOpen("/tmp/readonly/.db.user", O_RDWR | O_CREAT, 0) == nullptr &&
                            VLIBErrGet() == ERR_ACCESS_DENIED;
        _exit(denied ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(RecordStore, WritesToAReadOnlyStoreFailWithTheirOwnCodes) {
    // The temporary Store writes "k" and closes at the end of this statement, before the read-only
    // handle opens.
    open_store(0).put("k", "v");
    Store store = open_store(0, O_RDONLY);
    ASSERT_TRUE(store);
    PVEXABDB db = store.get();
    const struct {
        std::function<int()> call;
        // The sync-time row fails on db->del inside bdb_set, so setting the stamp deletes the old
        // record before writing the new one.
        int code;
        const char* line;  // EACCES is none of the errno values with codes of their own
    } cases[] = {
        {[db] { return VEXABDbSet(db, "k", 1, "w", 1); }, ERR_DB_PUT_FAILED,
         "3 bdb_set:[0-9]+ errno=13/Permission denied, db->put failed\\.\n"},
        {[db] { return VEXABDbDelete(db, "k", 1); }, ERR_DB_DELETE_FAILED,
         "3 bdb_delete:[0-9]+ errno=13/Permission denied, db->del failed\\.\n"},
        {[db] { return VEXABDbConfSyncTimeSet(db, 5); }, ERR_DB_DELETE_FAILED,
         "3 bdb_set:[0-9]+ errno=13/Permission denied, db->del failed\\.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t logged_before = root_.syslog().size();
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(VLIBErrGet(), c.code);
        EXPECT_THAT(root_.syslog().substr(logged_before), testing::MatchesRegex(c.line));
    }
    // The failed writes left the stored value unchanged.
    EXPECT_EQ(store.value("k"), "v");
}

TEST_F(RecordStore, StoreFileIsSharedWhateverTheUmask) {
    if (geteuid() != 0) GTEST_SKIP() << "only root sets the mode";
    // Even under umask 077 the file ends up with mode 0666; the old umask is restored before the
    // check.
    const mode_t old_umask = umask(077);
    { Store store = open_store(0); }
    umask(old_umask);
    struct stat info {};
    ASSERT_EQ(stat(root_.path(kStore).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666u);
}

// ---- string lists in a store ------------------------------------------------------------

TEST_F(RecordStore, ListIsStoredPackedUnderItsUpperCaseSpecialKey) {
    Store store = open_store(0);
    PVLIBSzList list = PslVLIBSzListAlloc(0);
    ASSERT_NE(list, nullptr);
    ASSERT_GE(VLIBSzListPush(&list, "public"), 0);
    ASSERT_GE(VLIBSzListPush(&list, "path=/volume1/public"), 0);
    ASSERT_EQ(VEXAListDBSet(store.get(), "global", list), 0);

    // The key is "#" followed by the upper-cased section, and its length includes the zero.
    const char key[] = "#GLOBAL";  // 8 bytes with its zero
    void* record = nullptr;
    int size = 0;
    ASSERT_EQ(VEXABDbGet(store.get(), key, sizeof key, &record, &size), 0);
    // The record is the packed list as is, with the same size as list->cbSize, and
    // VEXAListDBUnpack gives back both items in order.
    EXPECT_EQ(size, static_cast<int>(list->cbSize));
    PVLIBSzList back = VEXAListDBUnpack(record, size);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->nItem, 2u);
    EXPECT_STREQ(SzVLIBSzListGet(back, 0), "public");
    EXPECT_STREQ(SzVLIBSzListGet(back, 1), "path=/volume1/public");
    VLIBSzListFree(back);
    std::free(record);

    // A walk with skip set sees nothing, so a "#" list key counts as a special record.
    EXPECT_EQ(store.walk(1, BDB_CURSOR_NEXT).first, Records{});  // a special record
    VLIBSzListFree(list);
}

TEST_F(RecordStore, ListSetFailuresAreLoggedWithTheSection) {
    Store store = open_store(0);
    PVLIBSzList list = PslVLIBSzListAlloc(0);
    // Null store and null section both fail; only the first is checked for ERR_BAD_PARAMETERS.
    EXPECT_EQ(VEXAListDBSet(nullptr, "x", list), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(VEXAListDBSet(store.get(), nullptr, list), -1);

    Store read_only = open_store(0, O_RDONLY);
    // On a read-only store the failed set is logged with the section name.
    EXPECT_EQ(VEXAListDBSet(read_only.get(), "homes", list), -1);
    EXPECT_THAT(root_.syslog(), testing::ContainsRegex("3 list_db_set \\([0-9]+\\): errno=[0-9]+, "
                                                       "VEXABDbSet\\(\\) failed, section\\[homes\\]\n"));
    VLIBSzListFree(list);

    // A packing failure is logged with the section name as well.
    const VLIBSzList broken{};  // a size of 0 cannot be packed
    EXPECT_EQ(VEXAListDBSet(store.get(), "printers", &broken), -1);
    EXPECT_THAT(root_.syslog(), testing::ContainsRegex("3 list_db_set \\([0-9]+\\): errno=3328, "
                                                       "VEXAListDBPack\\(\\) failed, section\\[printers\\]\n"));
}

}  // namespace
