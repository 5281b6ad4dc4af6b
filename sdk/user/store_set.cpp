/*
 * Builds, opens, validates and replaces the on-disk store sets behind user and group lookups. Each
 * set is a group of btree stores described by a Description, with one set member per store suffix.
 * open_file opens a complete existing set, or builds a new one in a private temporary directory
 * through the description's build callback and renames the stores into place. check compares the
 * open stores with the files at the live path and with the sources' modification times, and
 * mark_replaced flags an old set so that other processes reopen. The build_* helpers turn
 * colon-separated source lines into upper-cased keys, while free_id and check_exists query built
 * stores.
 */
#include "store_set.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "bdb/bdb_internal.hpp"
#include "user_internal.hpp"
#include "vexa/group.h"
#include "vexa/platform/platform.hpp"
#include "vexa/platform/process.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

namespace vexa::store_set {

using vexa::user::put_text;
using vexa::user::upper_key;

namespace {

// Below this size a store file cannot hold even its metadata page and root:
// it was cut short.
constexpr off_t kMinStoreSize = 8192;

// The event the system log of the appliance records when the domain names
// could not be merged.
const char* const kDomainFailureEvent[] = {"/usr/vexa/bin/vexalogset1", "sys", "err", "0x1180050A"};

// Reads a text file line by line, the line feed cut off.
class Lines {
public:
    // The FILE is not owned; only the getline buffer is released on destruction.
    explicit Lines(FILE* in) : in_(in) {}
    ~Lines() { std::free(buf_); }
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;
    bool next() {
        const ssize_t length = getline(&buf_, &capacity_, in_);
        if (length < 0) return false;
        // The line is copied by length, so a line holding a zero byte is kept whole rather than
        // cut at it.
        line_.assign(buf_, static_cast<size_t>(length));
        if (!line_.empty() && line_.back() == '\n') line_.pop_back();
        return true;
    }
    const std::string& line() const { return line_; }
    // ferror rather than feof: reaching the end is the normal way next() stops, and only a read
    // error is a failure.
    bool failed() const { return std::ferror(in_) != 0; }

private:
    FILE* in_;
    char* buf_ = nullptr;
    size_t capacity_ = 0;
    std::string line_;
};

// Whether the store file at the system path can be used as it is. A link, a
// file that is not regular, or one another user owns (the stores lie in a
// directory everyone may write) is removed, so that the set is built afresh.
bool usable_store(const std::string& system_path) {
    // lstat, not stat, so a symbolic link is judged as itself and never followed.
    const std::string path = platform::path(system_path);
    struct stat status {};
    // A missing file is simply not usable, and nothing is removed.
    if (lstat(path.c_str(), &status) != 0) return false;
    if (S_ISREG(status.st_mode) && status.st_uid == geteuid()) return true;
    VLIBSyslog(LOG_ERR, "%s:%d %s is not a store file of this user, so rebuild db.", VEXA_SOURCE, __LINE__,
               system_path.c_str());
    // A directory needs rmdir because unlink refuses it; a failed removal is only logged.
    if (S_ISDIR(status.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str()))
        VLIBSyslog(LOG_ERR, "%s:%d remove(%s) failed. errno=%d/%m", VEXA_SOURCE, __LINE__, system_path.c_str(), errno);
    return false;
}

// True when the file at the system path is no longer the file the store has
// open: another process moved a rebuilt set into place.
bool replaced(PVEXABDB store, const std::string& system_path) {
    // Compares the device and inode of the open descriptor with those now at the path. A rename of
    // a rebuilt set gives the path a new inode while this handle still sees the old one.
    DB* db = bdb::btree(store);
    const int fd = db->fd(db);
    struct stat open_file {};
    struct stat at_path {};
    // When either identity cannot be read, the store counts as not replaced.
    if (fd < 0 || fstat(fd, &open_file) != 0) return false;
    if (stat(platform::path(system_path).c_str(), &at_path) != 0) return false;
    return open_file.st_dev != at_path.st_dev || open_file.st_ino != at_path.st_ino;
}

// Maps the errno of a failed stat on a source file to the library's codes; any errno not listed
// becomes ERR_STAT_FAILED.
int stat_code(int err) {
    switch (err) {
        case EACCES: return ERR_ACCESS_DENIED;
        case ENOMEM: return ERR_OUT_OF_MEMORY;
        case ENOENT: return ERR_NO_SUCH_DEVICE;
        default: return ERR_STAT_FAILED;
    }
}

template <typename Set>
PVEXABDB open_existing(const std::string& prefix, const Store<Set>& store) {
    // O_RDWR without O_CREAT, so a store that has vanished fails here rather than being made
    // empty.
    return bdb::open_store((prefix + store.suffix).c_str(), O_RDWR, store.allow_dup, store.mode);
}

template <typename Set>
Set* alloc_set() {
    // calloc starts every store member as null, which close_set relies on to close only what was
    // opened.
    auto* set = static_cast<Set*>(std::calloc(1, sizeof(Set)));
    if (set == nullptr) {
        VLIBSyslog(LOG_ERR, "%s:%d errno=%d/%m, malloc failed", VEXA_SOURCE, __LINE__, errno);
        VLIB_ERR(ERR_OUT_OF_MEMORY);
    }
    return set;
}

// Opens every store of a set that exists completely.
template <typename Set>
Set* open_complete(const Description<Set>& type, const std::string& prefix) {
    Set* set = alloc_set<Set>();
    if (set == nullptr) return nullptr;
    for (const Store<Set>& store : type.stores) {
        set->*store.member = open_existing(prefix, store);
        // At the first store that fails, close_set closes the ones opened before it and frees the
        // set.
        if (set->*store.member == nullptr) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbOpen [%s] failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       (prefix + store.suffix).c_str(), VLIBErrGet());
            close_set(type, set);
            return nullptr;
        }
    }
    return set;
}

// Checks the live files in store order and returns at the first problem. A missing or short file
// is stale, a different inode or the deprecated flag means replaced, and a failed flag read means
// failed.
template <typename Set>
Verdict check_store_files(const Description<Set>& type, Set* set) {
    for (const Store<Set>& store : type.stores) {
        const std::string file = std::string(type.live_prefix) + store.suffix;
        struct stat status {};
        if (stat(platform::path(file).c_str(), &status) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d stat(%s) failed, so rebuild db. (errno=%s)", VEXA_SOURCE, __LINE__,
                       file.c_str(), std::strerror(errno));
            return Verdict::stale;
        }
        // With kMinStoreSize at 8192, a 4096-byte store file, for example, is rebuilt.
        if (status.st_size < kMinStoreSize) {
            VLIBSyslog(LOG_ERR, "%s:%d st_size(%s)=%llu, so rebuild db.", VEXA_SOURCE, __LINE__, file.c_str(),
                       static_cast<unsigned long long>(status.st_size));
            return Verdict::stale;
        }
        // The flag of a replaced file may sit in this process's page cache
        // from before it was set; the file's identity cannot be stale.
        if (replaced(set->*store.member, file)) return Verdict::replaced;
        // A negative result is a read failure and 1 is the flag that mark_replaced sets; any other
        // value counts as not deprecated.
        const int deprecated = VEXABDbDeprecatedGet(set->*store.member);
        if (deprecated < 0) return Verdict::failed;
        if (deprecated == 1) return Verdict::replaced;
    }
    return Verdict::fresh;
}

// Asks each store other than the id store whether its source file changed since the build, by
// passing the source's mtime to VEXABDbIsNeedToRebuild.
template <typename Set>
Verdict check_sources(const Description<Set>& type, Set* set) {
    for (const Store<Set>& store : type.stores) {
        if (store.member == type.id_store) continue;
        struct stat status {};
        if (stat(platform::path(store.source).c_str(), &status) != 0) {
            VLIB_ERR(stat_code(errno));
            return Verdict::failed;
        }
        const int rebuild = VEXABDbIsNeedToRebuild(set->*store.member, static_cast<int>(status.st_mtime));
        // A store without its sync time was never finished: as stale as one
        // with an old time.
        if (rebuild < 0 && VLIBErrGet() != ERR_NOT_FOUND) return Verdict::failed;
        // Any nonzero result that reaches here counts as stale, including a negative one with
        // ERR_NOT_FOUND.
        if (rebuild != 0) return Verdict::stale;
    }
    return Verdict::fresh;
}

// The number of the first index line of in, or -1.
int index_number(FILE* in, const char* index_prefix) {
    // Only the first '#' of a line is checked, and index_prefix is compared from that '#' on, so
    // the prefix includes it. For example, the prefix "#next=" and the line "#next=1005$" give
    // 1005.
    Lines lines(in);
    const size_t prefix_length = std::strlen(index_prefix);
    while (lines.next()) {
        const char* hash = std::strchr(lines.line().c_str(), '#');
        if (hash == nullptr || std::strncmp(hash, index_prefix, prefix_length) != 0) continue;
        char* end = nullptr;
        errno = 0;
        const long number = std::strtol(hash + prefix_length, &end, 10);
        // Lines with no digits, without '$' right after the number, or with a number outside int
        // range are skipped, and the scan goes on.
        if (end == hash + prefix_length || *end != '$' || errno != 0 || number < INT_MIN || number > INT_MAX)
            continue;
        return static_cast<int>(number);
    }
    return -1;
}

// Both in unsigned arithmetic: the ids come from files other programs may
// write, and any int must compare without overflowing.
bool in_range(int id, int low, int high) {
    // One unsigned comparison covers both bounds. With low 1000 and high 2000, id 999 wraps to
    // 4294967295 and fails, while id 1500 gives 500 <= 1000 and passes.
    return static_cast<unsigned>(id) - static_cast<unsigned>(low) <=
           static_cast<unsigned>(high) - static_cast<unsigned>(low);
}
// Adds one in unsigned arithmetic, so INT_MAX never causes signed overflow.
int following(int id) { return static_cast<int>(static_cast<unsigned>(id) + 1u); }

}  // namespace

template <typename Set>
void close_set(const Description<Set>& type, Set* set) {
    // Accepts null and partly opened sets; members that are still null are skipped.
    if (set == nullptr) return;
    for (const Store<Set>& store : type.stores)
        if (set->*store.member != nullptr) VEXABDbClose(std::exchange(set->*store.member, nullptr));
    std::free(set);
}

template <typename Set>
int open_file(const Description<Set>& type, Set** out, const std::string& prefix) {
    // A prefix longer than 4079 bytes is refused, since prefix plus 16 must stay within 4095.
    if (prefix.size() + 16 > 4095) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    bool complete = true;
    // Every store is checked without stopping early, so each unusable file gets its removal before
    // the rebuild.
    for (const Store<Set>& store : type.stores)
        if (!usable_store(prefix + store.suffix)) complete = false;
    // With a store missing all are made afresh, so that no record is put
    // twice into a store that survived.
    Set* set = complete ? open_complete(type, prefix) : create_set(type, prefix);
    if (set == nullptr) return -1;
    // The old set in *out is closed only after the new one has opened, so a failure leaves the
    // caller's set as it was.
    if (*out != nullptr) close_set(type, *out);
    *out = set;
    // 0 means the set was opened as found and 1 that it was built anew; -1 means failure.
    return complete ? 0 : 1;
}

template <typename Set>
Set* create_set(const Description<Set>& type, const std::string& prefix) {
    // When this function returns, dir removes its temporary directory and any files named through
    // file() that are still in it.
    PrivateDir dir;
    if (!dir.make(prefix + ".tmp")) {
        // errno is saved before logging, because the logging call may change it.
        const int err = errno;
        VLIBSyslog(LOG_ERR, "%s:%d mkdtemp(%s) failed. errno=%d/%m", VEXA_SOURCE, __LINE__, prefix.c_str(), err);
        VLIB_ERR(err == EACCES ? ERR_ACCESS_DENIED : ERR_OPEN_FAILED);
        return nullptr;
    }
    Set* set = alloc_set<Set>();
    if (set == nullptr) return nullptr;
    std::vector<std::string> built;
    for (const Store<Set>& store : type.stores) {
        // built keeps each temporary path in store order, so the rename loop pairs built[i] with
        // stores[i].
        const std::string& path = built.emplace_back(dir.file(std::string("set") + store.suffix));
        set->*store.member = bdb::open_store(path.c_str(), O_RDWR | O_CREAT, store.allow_dup, store.mode);
        // Each new store is stamped as not deprecated at once, so a set moved into place later
        // starts unflagged.
        if (set->*store.member == nullptr || VEXABDbDeprecatedSet(set->*store.member, 0) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbOpen [%s] failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__, path.c_str(),
                       VLIBErrGet());
            close_set(type, set);
            return nullptr;
        }
    }
    // A nonzero result from the description's build callback abandons the set along with its
    // temporary files.
    if (type.build(set) != 0) {
        close_set(type, set);
        return nullptr;
    }
    // Closed before the files move: the store engine writes its cached pages
    // back by path name, and the path must still name these files then.
    close_set(type, set);
    // rename replaces each live file in one step, so a reader opening the path sees either the old
    // file or the new one, never a half-written one.
    for (size_t i = 0; i < type.stores.size(); ++i) {
        const std::string& from = built[i];
        const std::string to = prefix + type.stores[i].suffix;
        if (rename(platform::path(from).c_str(), platform::path(to).c_str()) != 0) {
            const int err = errno;
            VLIBSyslog(LOG_ERR, "%s:%d rename(%s, %s) = (%d)/%m", VEXA_SOURCE, __LINE__, from.c_str(), to.c_str(),
                       err);
            VLIB_ERR(err == EACCES ? ERR_ACCESS_DENIED : ERR_RENAME_FAILED);
            return nullptr;
        }
    }
    // The set is reopened from the live paths, so its handles name the files now in place.
    return open_complete(type, prefix);
}

template <typename Set>
Verdict check(const Description<Set>& type, Set* set) {
    // Source times are consulted only when the files themselves are fresh; otherwise the file
    // verdict is returned as it is.
    const Verdict files = check_store_files(type, set);
    return files == Verdict::fresh ? check_sources(type, set) : files;
}

template <typename Set>
void mark_replaced(const Description<Set>& type, const char* open_call) {
    // Only the first store is flagged, which is enough because check_store_files returns replaced
    // on the flag of any store.
    const Store<Set>& name_store = type.stores[0];
    const std::string prefix = type.live_prefix;
    // Through a handle closed before the move: the store engine writes back
    // by path name.
    struct stat status {};
    // Nothing is flagged when the live name store is missing, is a link or is not a regular file.
    if (lstat(platform::path(prefix + name_store.suffix).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    PVEXABDB old_name = open_existing(prefix, name_store);
    if (old_name == nullptr) {
        // A damaged store must not stop its own rebuild.
        VLIBSyslog(LOG_ERR, "%s:%d %s Error, VLIBError=(0x%04X)", VEXA_SOURCE, __LINE__, open_call, VLIBErrGet());
        return;
    }
    (void)VEXABDbDeprecatedSet(old_name, 1);
    VEXABDbClose(old_name);
}

// The two kinds of set there are.
template void close_set(const Description<USER_DB>&, USER_DB*);
template int open_file(const Description<USER_DB>&, USER_DB**, const std::string&);
template USER_DB* create_set(const Description<USER_DB>&, const std::string&);
template Verdict check(const Description<USER_DB>&, USER_DB*);
template void mark_replaced(const Description<USER_DB>&, const char*);
template void close_set(const Description<GROUP_DB>&, GROUP_DB*);
template int open_file(const Description<GROUP_DB>&, GROUP_DB**, const std::string&);
template GROUP_DB* create_set(const Description<GROUP_DB>&, const std::string&);
template Verdict check(const Description<GROUP_DB>&, GROUP_DB*);
template void mark_replaced(const Description<GROUP_DB>&, const char*);

// The "e" mode opens the file with close-on-exec, so a source file is not left open in programs
// started through platform::run.
UniqueFile open_source(const char* file) { return UniqueFile{std::fopen(platform::path(file).c_str(), "re")}; }

// Parses passwd-style lines of the form name:password:id:... into two stores. The upper-cased name
// maps to the line, or to whatever value_of makes of it, and the id key maps back to the name key.
// Blank lines, comment lines and lines with fewer than three colons are skipped silently.
int build_names(FILE* in, PVEXABDB name_store, PVEXABDB id_store, int key_limit, const ValueOf& value_of) {
    Lines lines(in);
    std::string value;
    while (lines.next()) {
        const std::string& line = lines.line();
        if (line.empty() || line[0] == '#') continue;
        const size_t name_end = line.find(':');
        if (name_end == std::string::npos) continue;
        const size_t password_end = line.find(':', name_end + 1);
        if (password_end == std::string::npos) continue;
        const size_t id_end = line.find(':', password_end + 1);
        if (id_end == std::string::npos) continue;
        const auto key = upper_key(line.substr(0, name_end).c_str(), key_limit);
        // A failed upper_key ends the whole build, not just this line.
        if (!key) return -1;
        const std::string id_field = line.substr(password_end + 1, id_end - password_end - 1);
        // atoi yields 0 both for "0" and for text that is not a number, so a zero is accepted only
        // from a field starting with '0'. For example, "0" passes as id 0, "abc" or an empty field
        // fails with ERR_BAD_FORMAT, and "12ab" passes as 12.
        const int id = std::atoi(id_field.c_str());
        if (id == 0 && id_field[0] != '0') {
            VLIB_ERR(ERR_BAD_FORMAT);
            return -1;
        }
        // Without value_of the whole line is stored. value_of receives the line, its id and the
        // position of the colon after the id, and may reject the line to fail the build.
        if (!value_of)
            value = line;
        else if (!value_of(IdLine{line, id, id_end}, &value))
            return -1;
        if (!put_text(name_store, *key, value) || !put_text(id_store, vexa::user::uid_key(id), *key)) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbSet() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
            return -1;
        }
    }
    // The loop also ends on a read error, so ferror decides whether the file was really read to
    // its end.
    if (lines.failed()) {
        VLIBSyslog(LOG_ERR, "%s:%d feof failed. errno=%d/%m", VEXA_SOURCE, __LINE__, errno);
        VLIB_ERR(ERR_READ_FAILED);
        return -1;
    }
    return 0;
}

// Stores the next-id counter under index.current_key as a raw int32_t. The counter comes from the
// index line when that number lies in [first, last]. Otherwise it comes from the id store's last
// key, or is first - 1 for an empty store where that is allowed.
int build_next_id(PVEXABDB id_store, const IdIndex& index) {
    auto in = open_source(index.index_file);
    if (!in) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    int32_t next = index_number(in.get(), index.index_prefix);
    if (!in_range(next, index.first, index.last)) {
        if (VEXABDbCursorSetType(id_store, BDB_CURSOR_LAST) != 0) {
            VLIB_ERR(ERR_OPERATION_FAILED);
            return -1;
        }
        void* key = nullptr;
        int key_size = 0;
        void* value = nullptr;
        int value_size = 0;
        const int rc = VEXABDbCursorGet(id_store, 1, &key, &key_size, &value, &value_size);
        const int code = VLIBErrGet();
        if (rc == 0) next = std::atoi(static_cast<const char*>(key));
        std::free(key);
        std::free(value);
        (void)VEXABDbCursorSetType(id_store, BDB_CURSOR_NEXT);
        if (rc != 0) {
            if (!index.empty_store_ok || code != ERR_DB_NO_MORE_RECORDS) {
                VLIB_ERR(ERR_DB_GET_FAILED);
                return -1;
            }
            // first - 1 makes the next id handed out equal to first; with first at 1000, for
            // example, the counter stores 999.
            next = index.first - 1;
        }
    }
    // The counter is stored as sizeof(int32_t) native bytes, which free_id reads back only after
    // checking that size.
    if (VEXABDbSet(id_store, index.current_key, index.current_key_size, &next, sizeof next) != 0) {
        VLIB_ERR(ERR_DB_PUT_FAILED);
        return -1;
    }
    return 0;
}

// Stores each key:... line of a text file whole, under its upper-cased first field. A line without
// a colon is logged and skipped rather than failing the build.
int build_lines(const char* file, PVEXABDB store, int key_limit, const char* noun) {
    auto in = open_source(file);
    if (!in) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    Lines lines(in.get());
    while (lines.next()) {
        const std::string& line = lines.line();
        if (line.empty() || line[0] == '#') continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            VLIBSyslog(LOG_ERR, "%s:%d %s format error, %s name = %s", VEXA_SOURCE, __LINE__, file, noun,
                       line.c_str());
            continue;
        }
        const auto key = upper_key(line.substr(0, colon).c_str(), key_limit);
        if (!key) return -1;
        if (!put_text(store, *key, line)) return -1;
    }
    if (lines.failed()) {
        VLIBSyslog(LOG_ERR, "%s:%d Fail to read the end of the file. errno=%d/%m", VEXA_SOURCE, __LINE__, errno);
        VLIB_ERR(ERR_READ_FAILED);
        return -1;
    }
    return 0;
}

// Adds names from a domain list only when the WINS query succeeds and reports both domain
// membership and a running SMB service; otherwise it returns 0 and adds nothing. The text before
// each line's last colon, with value_suffix appended, is stored under its upper-cased form.
int build_domain_names(PVEXABDB name_store, const char* file, int key_limit, const char* value_suffix,
                       const char* noun) {
    char domain[256] = "";
    int member = 0;
    int smb_running = 0;
    if (VEXAWinsQuery1(domain, sizeof domain, &member, &smb_running) != 0 || !smb_running || !member) return 0;
    auto in = open_source(file);
    if (!in) {
        VLIBSyslog(LOG_ERR, "%s:%d fopen(%s) failed. errno=%s", VEXA_SOURCE, __LINE__, file, std::strerror(errno));
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    Lines lines(in.get());
    int taken = 0;
    while (lines.next()) {
        // rfind, not find, because the name itself may hold colons; for example, "a:b:5" gives the
        // name "a:b".
        const size_t colon = lines.line().rfind(':');
        if (colon == std::string::npos) continue;
        const std::string name = lines.line().substr(0, colon);
        const auto key = upper_key(name.c_str(), key_limit);
        if (!key) {
            VLIBSyslog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed [%s]", VEXA_SOURCE, __LINE__, name.c_str());
            return -1;
        }
        if (!put_text(name_store, *key, name + value_suffix)) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbSet() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
            return -1;
        }
        ++taken;
    }
    // An empty list is only logged; the expire time is still set and its result is returned.
    if (taken == 0) VLIBSyslog(LOG_ERR, "%s:%d domain %s build nothing", VEXA_SOURCE, __LINE__, noun);
    return VEXABDbDomainExpireTimeSet(name_store);
}

void report_domain_failure() {
    // Runs the event-logging program with kDomainFailureEvent as its argv, mapping the program
    // path through platform::path; the result is ignored.
    std::vector<std::string> argv(std::begin(kDomainFailureEvent), std::end(kDomainFailureEvent));
    argv[0] = platform::path(argv[0]);
    (void)platform::run(argv);
}

// Finds a free id by probing the id store from a start point, wrapping from last back to first. It
// returns the first candidate whose key reads nothing.
int free_id(PVEXABDB id_store, const IdIndex& index) {
    void* buffer = nullptr;
    int size = 0;
    int start = 0;
    // The start is the stored counter plus one, but only when the counter holds exactly
    // sizeof(int32_t) bytes.
    if (VEXABDbGet(id_store, index.current_key, index.current_key_size, &buffer, &size) == 0 &&
        size == static_cast<int>(sizeof(int32_t))) {
        int32_t current = 0;
        std::memcpy(&current, buffer, sizeof current);
        start = following(current);
    } else if (VLIBErrGet() == ERR_NOT_FOUND) {
        std::free(buffer);
        buffer = nullptr;
        void* key = nullptr;
        int key_size = 0;
        // No id at all: the range starts at its first.
        start = index.first;
        if (VEXABDbCursorSetType(id_store, BDB_CURSOR_LAST) == 0 &&
            VEXABDbCursorGet(id_store, 1, &key, &key_size, &buffer, &size) == 0)
            start = following(std::atoi(static_cast<const char*>(key)));
        std::free(key);
        (void)VEXABDbCursorSetType(id_store, BDB_CURSOR_NEXT);
    } else {
        std::free(buffer);
        VLIB_ERR(ERR_DB_GET_FAILED);
        return -1;
    }
    std::free(buffer);
    // A start outside [start_low, start_high] falls back to first.
    if (start < index.start_low || start > index.start_high) start = index.first;
    int candidate = start;
    // The walk stops once it comes back to start; a full lap with every id taken fails with
    // index.no_free_code.
    do {
        // Any failed read counts as free.
        if (!vexa::user::get_text(id_store, vexa::user::uid_key(candidate))) return candidate;
        candidate = candidate == index.last ? index.first : candidate + 1;
    } while (candidate != start);
    VLIB_ERR(index.no_free_code);
    return -1;
}

// Looks a key up in the name store and returns 1 when it is found, copying the text before the
// first colon into out when out is given. It returns 0 with not_found_code when the key is absent,
// and 0 with ERR_BAD_FORMAT or ERR_BUFFER_TOO_SMALL when the copy cannot be made. A read failure
// returns -1.
int check_exists(PVEXABDB name_store, const char* key, int cb_key, char* out, int cb_out, int not_found_code) {
    // The length may or may not count the key's zero.
    const auto line = vexa::user::get_text(name_store, std::string(key, strnlen(key, static_cast<size_t>(cb_key))));
    if (!line) {
        if (VLIBErrGet() != ERR_NOT_FOUND) return -1;
        VLIB_ERR(not_found_code);
        return 0;
    }
    if (out == nullptr) return 1;
    const size_t colon = line->find(':');
    if (colon == std::string::npos) {
        VLIB_ERR(ERR_BAD_FORMAT);
        return 0;
    }
    // colon is the name's length and out needs one more byte for the zero, so with cb_out at 8 an
    // 8-byte name is refused.
    if (colon >= static_cast<size_t>(cb_out)) {
        VLIB_ERR(ERR_BUFFER_TOO_SMALL);
        return 0;
    }
    std::memcpy(out, line->c_str(), colon);
    out[colon] = '\0';
    return 1;
}

// Unlinks only the files handed out through file(), then the directory. A file already renamed
// away simply fails to unlink, and rmdir then succeeds on the emptied directory.
PrivateDir::~PrivateDir() {
    if (real_.empty()) return;
    for (const std::string& name : names_) unlink((real_ + "/" + name).c_str());
    rmdir(real_.c_str());
}

// mkdtemp fills in the six X's and creates the directory. real_ is that path as the OS sees it,
// and system_ is the same name under the library's own base path.
bool PrivateDir::make(const std::string& base) {
    std::string pattern = platform::path(base + ".XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) return false;
    real_ = pattern;
    // The generated suffix is taken from the real path; for example, base "x.tmp" and a real path
    // ending "x.tmp.Ab3kQz" give the system_ path "x.tmp.Ab3kQz".
    system_ = base + "." + pattern.substr(pattern.size() - 6);
    return true;
}

// Records the name for cleanup and returns its path in the library's form, which bdb::open_store
// and platform::path expect.
std::string PrivateDir::file(const std::string& name) {
    names_.push_back(name);
    return system_ + "/" + name;
}

}  // namespace vexa::store_set
