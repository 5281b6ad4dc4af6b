#include "bkpset/bkpset_internal.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "kvfile/kvfile_internal.hpp"
#include "svcconf/svcconf_internal.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/section.h"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

namespace vexa::bkpset {

namespace {

constexpr const char* kDestTypes[] = {"internal", "usb", "esata", "usbbkp", "esatabkp"};

int fail(int code) {
    VLIB_ERR(code);
    return -1;
}

// The name must read back as the same set: a header the reader takes whole
// into its name buffer, naming a set (an empty name names none). Values
// become lines of their own: a control byte could split one into forged
// attributes or sets.
bool writable(const char* old_name, const char* name, const Entries& entries) {
    if (!name || name[0] == '\0' || std::strlen(name) > BKPSET_NAME_MAX || svcconf::has_control_byte(name) ||
        svcconf::has_control_byte(old_name)) {
        return false;
    }
    for (const Entry& entry : entries) {
        if (svcconf::has_control_byte(entry.value.c_str())) return false;
    }
    return true;
}

enum class Presence { missing, present, failed };

Presence presence(const std::string& file) {
    struct stat status {};
    if (stat(file.c_str(), &status) == 0) return Presence::present;
    return errno == ENOENT ? Presence::missing : Presence::failed;
}

// 1 when a header of the file names the section, 0 when none does, or the
// error code as a negative number.
int has_section(const std::string& file, const char* name) {
    UniqueFile in{std::fopen(file.c_str(), "re")};
    if (!in) return -ERR_OPEN_FAILED;
    kvfile::LineReader reader(in.get());
    while (reader.next()) {
        const std::string_view line = reader.line();
        const int length = static_cast<int>(line.size());
        if (VLIBFileIsSection(line.data(), length) && VLIBFileMatchSection(line.data(), length, name) == 1) return 1;
    }
    return reader.at_end() ? 0 : -ERR_READ_FAILED;
}

// An empty set file, with the mode it is to keep from now on.
int create_empty(const SetFile& file, const std::string& real) {
    const svcconf::Created created = svcconf::create_exclusive(real, "", {file.create_mode, false, 0, 0});
    if (created == svcconf::Created::done || created == svcconf::Created::exists) return 0;
    VLIBSyslog(LOG_ERR, "%s:%d Failed to open file [%s], errno=[%d/%m]", VEXA_SOURCE, __LINE__, file.path, errno);
    return fail(ERR_OPEN_FAILED);
}

int add_new(const SetFile& file, const std::string& real, bool exists, const char* name, const VLIBSzHash* hash) {
    if (!exists && create_empty(file, real) != 0) return -1;
    const int added = ErrVLIBFileAddSection(file.path, name, hash, SZ_SECTION_LINE_FORMAT);
    if (added > 0) return 0;
    // 0: a set of that name exists already.
    if (added == 0) VLIB_ERR(ERR_BAD_PARAMETERS);
    VLIBSyslog(LOG_ERR, "%s:%d ErrVLIBFileAddSection() failed!! szFile=[%s], section=[%s], errno=[0x%04X]",
               VEXA_SOURCE, __LINE__, file.path, name, VLIBErrGet());
    return -1;
}

int replace(const SetFile& file, const std::string& real, const char* old_name, const char* name,
            const VLIBSzHash* hash) {
    // A rename onto another set would leave two sections of one name, and the
    // next write of either would overwrite both.
    if (std::strcmp(old_name, name) != 0) {
        const int taken = has_section(real, name);
        if (taken != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d backup set [%s] exists already or cannot be checked, szFile=[%s]",
                       VEXA_SOURCE, __LINE__, name, file.path);
            return fail(taken > 0 ? ERR_BAD_PARAMETERS : -taken);
        }
    }
    if (ErrVLIBFileSetSection(file.path, old_name, name, hash, SZ_SECTION_LINE_FORMAT) > 0) return 0;
    VLIBSyslog(LOG_ERR,
               "%s:%d ErrVLIBFileSetSection() failed!! szFile=[%s], old_section=[%s], new_section=[%s], "
               "errno=[0x%04X]",
               VEXA_SOURCE, __LINE__, file.path, old_name, name, VLIBErrGet());
    return -1;
}

}  // namespace

char* copy_value(const VLIBSzHash* hash, const char* key) {
    const char* value = SzVLIBSzHashGetValue(hash, key);
    return strdup(value ? value : "");
}

int int_value(const VLIBSzHash* hash, const char* key, int fallback) {
    const char* text = SzVLIBSzHashGetValue(hash, key);
    if (!text) return fallback;
    // Text without digits reads as 0, as the system always read it.
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

int dest_type_of(const char* text) {
    if (!text) return LOCALBKP_DEST_NONE;
    for (int type = 0; type < static_cast<int>(std::size(kDestTypes)); ++type) {
        if (std::strcmp(text, kDestTypes[type]) == 0) return type;
    }
    return LOCALBKP_DEST_NONE;
}

const char* dest_type_text(int type) {
    return type >= 0 && type < static_cast<int>(std::size(kDestTypes)) ? kDestTypes[type] : "";
}

int write_set(const SetFile& file, const char* old_name, const char* name, const Entries& entries) {
    if (!writable(old_name, name, entries)) return fail(ERR_BAD_PARAMETERS);
    UniqueHash hash{VLIBSzHashAlloc(kHashArea)};
    if (!hash) return -1;  // the hash recorded ERR_OUT_OF_MEMORY

    const std::string real = platform::path(file.path);
    const Presence found = presence(real);
    if (found == Presence::failed) {
        VLIBSyslog(LOG_ERR, "%s:%d Failed to stat file [%s], errno=[%d/%m]", VEXA_SOURCE, __LINE__, file.path, errno);
        return fail(ERR_STAT_FAILED);
    }
    const bool exists = found == Presence::present;

    // The old section's keys first, so that those the record does not know stay.
    int loaded = 0;
    if (old_name && old_name[0] != '\0' && exists) {
        PVLIBSzHash raw = hash.release();
        loaded = VLIBFileGetSection(file.path, old_name, &raw);
        hash.reset(raw);
        if (loaded < 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VLIBFileGetSection() failed!! szFile=[%s], section=[%s], errno=[0x%04X]",
                       VEXA_SOURCE, __LINE__, file.path, old_name, VLIBErrGet());
            return -1;
        }
    }
    for (const Entry& entry : entries) {
        PVLIBSzHash raw = hash.release();
        const int set = VLIBSzHashSetValue(&raw, entry.key, entry.value.c_str());
        hash.reset(raw);
        if (set < 0) return -1;
    }
    if (loaded == 0) return add_new(file, real, exists, name, hash.get());
    return replace(file, real, old_name, name, hash.get());
}

}  // namespace vexa::bkpset
