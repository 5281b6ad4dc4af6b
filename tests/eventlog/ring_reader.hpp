// An event log as the web pages read it: the header, and the records from
// start, following a zero length back to offset 16, up to end.
#ifndef VEXA_TESTS_RING_READER_HPP
#define VEXA_TESTS_RING_READER_HPP

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::test {

// Builds the value from the highest byte down, so the bytes are read as little-endian. For
// example, bytes 0x34 0x12 at width 2 give 0x1234. bytes.at throws std::out_of_range when the
// field runs past the end of the view.
inline std::uint32_t le(std::string_view bytes, size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
    return value;
}

// Does the opposite of le: it emits the low width bytes of value, least significant first, and
// drops any higher bytes. For example, 0x1234 at width 2 becomes 0x34 0x12.
inline std::string le_bytes(std::uint32_t value, int width) {
    std::string out;
    for (int i = 0; i < width; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
    return out;
}

// offset is where the record's length field sits in the file. bytes holds the whole record,
// including its header.
struct EventRecord {
    std::uint32_t offset = 0;
    std::uint16_t level = 0;
    std::uint32_t time = 0;
    std::uint32_t event = 0;
    std::string source;
    std::string user;
    std::string texts[4];
    std::string bytes;
};

// magic, unused, start and end are the four fields of the 16-byte header, in file order. records
// keeps the order of the walk.
struct EventLog {
    std::string magic;
    std::uint32_t unused = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::vector<EventRecord> records;
    bool readable = true;  // false when the walk went astray
};

// The bytes of a record as the system lays it out.
inline std::string encode_record(std::uint16_t level, std::uint32_t time, std::uint32_t event,
                                 const std::string& source, const std::string& user,
                                 const std::vector<std::string>& texts) {
    // The strings are joined with no separators or terminators; only the lengths in the header let
    // a reader split them again.
    std::string body = source + user;
    for (const std::string& text : texts) body += text;
    // Header fields: total length (2), level (2), time (4), source length (2), user length (2),
    // event (4), then 2 bytes per text. The 24 counts four text lengths, so it matches the header
    // only when texts has four entries. For example, source "ab", empty user and four empty texts
    // give length 26.
    std::string out = le_bytes(static_cast<std::uint32_t>(24 + body.size()), 2) + le_bytes(level, 2) +
                      le_bytes(time, 4) + le_bytes(static_cast<std::uint32_t>(source.size()), 2) +
                      le_bytes(static_cast<std::uint32_t>(user.size()), 2) + le_bytes(event, 4);
    for (const std::string& text : texts) out += le_bytes(static_cast<std::uint32_t>(text.size()), 2);
    return out + body;
}

inline EventLog read_event_log(const std::string& file) {
    EventLog log;
    if (file.size() < 16) {
        log.readable = false;
        return log;
    }
    log.magic = file.substr(0, 4);
    log.unused = le(file, 4, 4);
    log.start = le(file, 8, 4);
    log.end = le(file, 12, 4);
    // wrapped lets one zero length send the walk back to offset 16, just past the header. A second
    // zero length marks the log unreadable instead of looping.
    std::uint32_t at = log.start;
    bool wrapped = false;
    while (at != log.end) {
        // Both length bytes must lie inside the file before they are read.
        if (at + 2 > file.size()) {
            log.readable = false;
            break;
        }
        const std::uint32_t length = le(file, at, 2);
        if (length == 0) {
            if (wrapped) {
                log.readable = false;
                break;
            }
            wrapped = true;
            at = 16;
            continue;
        }
        // A length under the 24-byte header, or one that runs past the file's end, stops the walk.
        if (length < 24 || at + length > file.size()) {
            log.readable = false;
            break;
        }
        EventRecord record;
        record.offset = at;
        record.bytes = file.substr(at, length);
        record.level = static_cast<std::uint16_t>(le(file, at + 2, 2));
        record.time = le(file, at + 4, 4);
        record.event = le(file, at + 12, 4);
        // The strings follow the header in the order source, user, texts 0 to 3. Their lengths sit
        // at offsets 8, 10 and 16 + 2i of the record.
        size_t text_at = at + 24;
        const std::uint32_t source_length = le(file, at + 8, 2);
        const std::uint32_t user_length = le(file, at + 10, 2);
        record.source = file.substr(text_at, source_length);
        text_at += source_length;
        record.user = file.substr(text_at, user_length);
        text_at += user_length;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t text_length = le(file, at + 16 + 2 * i, 2);
            record.texts[i] = file.substr(text_at, text_length);
            text_at += text_length;
        }
        log.records.push_back(record);
        // The walk stops only when at equals end exactly, so end must fall on a record boundary or
        // at the wrap.
        at += length;
    }
    return log;
}

}  // namespace vexa::test

#endif
