// A private simulated root for a fuzz target: VEXA_ROOT names a fresh
// directory (in memory where the machine has /dev/shm, so the syncs of every
// rewrite stay cheap), log lines go nowhere, and the directory goes at exit.
#ifndef VEXA_FUZZ_ROOT_HPP
#define VEXA_FUZZ_ROOT_HPP

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace vexa::fuzz {

inline std::string& root_dir() {
    static std::string dir;
    return dir;
}

inline void remove_root() {
    std::error_code ignored;
    std::filesystem::remove_all(root_dir(), ignored);
}

inline void make_root() {
    const char* base = std::getenv("TMPDIR");
    if (!base || !*base) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/vexa-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("vexa fuzz: mkdtemp");
        std::abort();
    }
    root_dir() = pattern;
    mkdir((pattern + "/etc").c_str(), 0755);
    setenv("VEXA_ROOT", pattern.c_str(), 1);
    setenv("VEXA_SYSLOG", "/dev/null", 1);
    std::atexit(remove_root);
}

// The file under the root that a system path names.
inline std::string real_path(const char* system_path) { return root_dir() + system_path; }

inline void write_file(const char* system_path, std::string_view content) {
    FILE* out = std::fopen(real_path(system_path).c_str(), "we");
    if (!out) std::abort();
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
}

inline std::string read_file(const char* system_path) {
    std::string content;
    FILE* in = std::fopen(real_path(system_path).c_str(), "re");
    if (!in) return content;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) content.append(buffer, got);
    std::fclose(in);
    return content;
}

// The number of entries in the root's /etc: the target alone after any
// operation, since a rewrite never leaves its temporary file behind.
inline int etc_entries() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root_dir() + "/etc")) ++count;
    return count;
}

// The input's lines, each with its line feed when it has one.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
    while (!text.empty()) {
        const size_t feed = text.find('\n');
        const size_t length = feed == std::string_view::npos ? text.size() : feed + 1;
        visit(text.substr(0, length));
        text.remove_prefix(length);
    }
}

// Stops the run with a message when a property does not hold.
#define FUZZ_CHECK(condition)                                                                    \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (0)

}  // namespace vexa::fuzz

#endif
