// What the user and group databases share over their sets of record stores.
// A set lives under a prefix, one store file per suffix, each store an indexed
// copy of a text file. A set is opened whole or built whole: built in a
// directory private to this process and moved into place store by store. Its
// check compares the store files and the times of the text files with what
// the stores recorded at their last build, and a stale set is rebuilt beside
// the live one. The build helpers read the text files both databases write in
// the same shapes: "name:password:id:..." lines, lines keyed by their first
// field, domain names, and the id-index line that carries the last id handed
// out. Helpers that fail record the error state themselves unless they say
// otherwise.
#ifndef VEXA_USER_STORE_SET_HPP
#define VEXA_USER_STORE_SET_HPP

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "vexa/bdb.h"
#include "vexa/support/raii.hpp"

namespace vexa::store_set {

// One store of a set of type Set (USER_DB, GROUP_DB).
template <typename Set>
struct Store {
    const char* suffix;  // after the set's prefix
    const char* source;  // the text file it copies; its time is the store's sync time
    mode_t mode;         // stores holding password hashes are private to their owner
    int allow_dup;       // keys may repeat: the id index
    PVEXABDB Set::*member;
};

template <typename Set>
struct Description {
    const char* live_prefix;
    // In the order the stores are opened, checked and moved into place.
    std::span<const Store<Set>> stores;
    // Copies the name store's source; that source's time is checked there.
    PVEXABDB Set::*id_store;
    // Fills every store of a fresh set from the text files; 0 or -1.
    int (*build)(Set*);
};

// Closes the stores a set holds and frees it.
template <typename Set>
void close_set(const Description<Set>& type, Set* set);

// Opens the set under prefix into *out (closing the set *out held), building
// a fresh set when a store file is missing or not a file of this user: 1 built,
// 0 opened as it was, -1.
template <typename Set>
int open_file(const Description<Set>& type, Set** out, const std::string& prefix);

// Builds a complete set in a directory private to this process beside
// prefix, fills it and moves it to prefix + suffix, store by store. Returns
// the set opened there, or null; a failed build leaves no file behind.
template <typename Set>
Set* create_set(const Description<Set>& type, const std::string& prefix);

enum class Verdict { fresh, stale, replaced, failed };

// The state of an open live set: stale when a store file is missing, short,
// or older than its text file; replaced when another process moved a rebuilt
// set into place; failed (error state set) when that cannot be told.
template <typename Set>
Verdict check(const Description<Set>& type, Set* set);

// Tells every process still holding the live set that it is being replaced:
// the flag goes into the name store's file before a rebuilt set moves over
// it. A live store that cannot be opened is logged as open_call and left.
template <typename Set>
void mark_replaced(const Description<Set>& type, const char* open_call);

// How a set hands out ids: the special record of the id store holding the
// last id handed out, the text file whose index line ("#$<key>$<id>$")
// carries it between builds, and the range.
struct IdIndex {
    const char* current_key;  // stored without its zero
    int current_key_size;
    const char* index_file;
    const char* index_prefix;  // "#$<key>$"
    int first;                 // the ids handed out, first to last
    int last;
    int start_low;  // a search for a free id that would start outside
    int start_high;  // these starts at first
    // An id store without any record is no failure at a build: the last id
    // handed out is then first - 1.
    bool empty_store_ok;
    int no_free_code;  // the code of a range without a free id
};

// The text file at the system path, opened for reading, or null.
UniqueFile open_source(const char* file);

// The fields of a "name:password:id:..." line that a value is made from.
struct IdLine {
    const std::string& line;  // without its line feed
    int id;
    size_t id_end;  // the position of the colon after the id
};
// Makes the name store's value of a line; false fails the build.
using ValueOf = std::function<bool(const IdLine& line, std::string* value)>;

// Reads every "name:password:id:..." line of in into the name store (the
// upper-cased name, at most key_limit - 1 bytes, to the value; no value_of:
// the line) and the id store ("%06d" of the id to the upper-cased name).
// Comments and lines short of three colons are passed over; an id that is
// not a number fails with ERR_BAD_FORMAT. 0 or -1.
int build_names(FILE* in, PVEXABDB name_store, PVEXABDB id_store, int key_limit, const ValueOf& value_of);

// Stores the last id handed out: the number of the index line, or when that
// is outside the range the highest id of the id store. 0 or -1.
int build_next_id(PVEXABDB id_store, const IdIndex& index);

// Copies every line of file but comments into store under its first field,
// upper-cased (at most key_limit - 1 bytes). A line without a colon is logged
// as a format error of a noun name ("user", "group") and passed over. 0 or -1.
int build_lines(const char* file, PVEXABDB store, int key_limit, const char* noun);

// Puts the names of file, listed when the appliance is a member of a domain
// and its SMB service runs, into the name store with the value name +
// value_suffix, and stamps the store's domain time. 0 or -1.
int build_domain_names(PVEXABDB name_store, const char* file, int key_limit, const char* value_suffix,
                       const char* noun);

// Records in the appliance's event log that the domain names could not be
// merged; the local names stay usable.
void report_domain_failure();

// A free id of the range, searched upwards from the one after the last one
// handed out, wrapping round once; -1 with index.no_free_code when all are taken.
int free_id(PVEXABDB id_store, const IdIndex& index);

// 1 when the name store holds key (cb_key bytes, the zero counted or not),
// with the name as written copied into out (cb_out bytes) when given; 0 with
// not_found_code when it does not; -1.
int check_exists(PVEXABDB name_store, const char* key, int cb_key, char* out, int cb_out, int not_found_code);

// A directory private to this process, "<base>.XXXXXX", in which a fresh
// store is built before it moves into place. It goes with the files named
// through file() that are still in it.
class PrivateDir {
public:
    PrivateDir() = default;
    ~PrivateDir();
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;

    // False with errno set.
    bool make(const std::string& base);
    // The system path of a file in the directory.
    std::string file(const std::string& name);

private:
    std::string real_;
    std::string system_;
    std::vector<std::string> names_;
};

}  // namespace vexa::store_set

#endif
