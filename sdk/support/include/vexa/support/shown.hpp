// Text read from a file anyone with an account may have edited, made safe to
// print or log: a control byte (or DEL) is written as "\xNN", so that one
// record stays one line and nothing reaches a terminal as a command.
#ifndef VEXA_SUPPORT_SHOWN_HPP
#define VEXA_SUPPORT_SHOWN_HPP

#include <cstdio>
#include <string>
#include <string_view>

namespace vexa {

inline std::string shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        out += escaped;
    }
    return out;
}

}  // namespace vexa

#endif
