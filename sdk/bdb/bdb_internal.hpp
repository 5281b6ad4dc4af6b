// Shared by the record store functions: the Berkeley DB handle behind a
// VEXABDB, the library codes of failed btree calls, and record copies.
#ifndef VEXA_BDB_INTERNAL_HPP
#define VEXA_BDB_INTERNAL_HPP

#include <db_185.h>
#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "vexa/bdb.h"
#include "vexa/error.h"
#include "vexa/str.h"

namespace vexa::bdb {

inline DB* btree(const VEXABDB* store) { return static_cast<DB*>(store->db); }

enum class Call { close, get, put, del, seq };

// The library code of a btree call that returned -1 with err; 0 when the
// call records none (a close failing for a reason the caller cannot act on).
[[nodiscard]] inline int errno_code(Call call, int err) {
    switch (err) {
        case EIO: return ERR_IO_ERROR;
        case EINTR: return ERR_INTERRUPTED;
        case ENOSPC: return call == Call::get || call == Call::seq ? ERR_DB_GET_FAILED : ERR_NO_SPACE;
        case EROFS:
            switch (call) {
                case Call::close: return ERR_READ_ONLY_FS;
                case Call::put: return ERR_DB_PUT_FAILED;
                case Call::del: return ERR_DB_DELETE_FAILED;
                default: return ERR_DB_GET_FAILED;
            }
        default:
            switch (call) {
                case Call::close: return 0;
                case Call::put: return ERR_DB_PUT_FAILED;
                case Call::del: return ERR_DB_DELETE_FAILED;
                default: return ERR_DB_GET_FAILED;
            }
    }
}

[[nodiscard]] inline bool bad_bytes(const void* bytes, int length) { return bytes == nullptr || length <= 0; }

[[nodiscard]] inline bool is_special(const void* key, int length) {
    return length > 0 && *static_cast<const char*>(key) == '#';
}

inline DBT as_dbt(const void* bytes, int length) {
    return DBT{const_cast<void*>(bytes), static_cast<size_t>(length)};
}

// Copies a record's bytes into the caller's growable buffer, one zero byte
// after them, and stores their length in the size word. False with the error
// state set when the buffer cannot grow.
[[nodiscard]] inline bool copy_out(const DBT& record, void** buffer, int* length) {
    if (record.size >= static_cast<size_t>(INT_MAX)) {
        VLIBErrSetCode(ERR_OUT_OF_MEMORY);
        return false;
    }
    const int size = static_cast<int>(record.size);
    // A cursor positioned on the caller's own key may hand that buffer back;
    // growing it keeps the bytes.
    const bool in_place = record.data == *buffer;
    if (VEXACheckAndRealloc(buffer, length, size + 1) != 0) return false;
    if (size > 0 && !in_place) std::memcpy(*buffer, record.data, record.size);
    static_cast<char*>(*buffer)[size] = '\0';
    *length = size;
    return true;
}

// VEXABDbOpen with the file mode of a store it creates, and kept on it when
// the process runs as root. Stores holding password hashes are 0600: the
// shared 0666 of the others would hand the hashes to every local user.
PVEXABDB open_store(const char* path, int flags, int allowDup, mode_t mode);

// A 4-byte special value read back, or false when the record has another length.
[[nodiscard]] inline bool read_int32(const void* buffer, int length, int32_t* value) {
    if (length != static_cast<int>(sizeof(int32_t))) return false;
    std::memcpy(value, buffer, sizeof(int32_t));
    return true;
}

}  // namespace vexa::bdb

#endif
