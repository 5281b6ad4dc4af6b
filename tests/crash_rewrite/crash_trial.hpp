// Writers killed at random moments, and what they leave behind: a child
// rewrites three settings files in a loop (a key of an existing file, a file
// it deletes first and so creates, a section of a sectioned file) until it is
// killed with SIGKILL. After each kill every file must be absent (the created
// one only) or complete, and beside each file there may be at most its one
// temporary file. Nothing is cleaned between trials: a leftover must be
// cleared by the next writer. Shared by the test and the longer benchmark.
#ifndef VEXA_TESTS_CRASH_TRIAL_HPP
#define VEXA_TESTS_CRASH_TRIAL_HPP

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "temp_root.hpp"
#include "vexa/vexa.h"

namespace vexa::test {

// Trials run in a memory file system where there is one: a kill tests what a
// process leaves, not what a disk keeps, and every rewrite syncs, which on a
// disk would make a trial ten times longer.
inline void prefer_memory_temp_dir() {
    if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
}

class CrashTrial {
public:
    static constexpr const char* kExisting = "/etc/crash.conf";
    static constexpr const char* kCreated = "/tmp/crash.message";
    static constexpr const char* kSections = "/etc/crash_sections.conf";

    struct Outcome {
        std::vector<std::string> faults;  // empty: everything as it must be
        int leftovers = 0;                // temporary files found beside the files
    };

    explicit CrashTrial(const TempRoot& root) : root_(root) {
        root_.write(kExisting, text(existing(), value(0)));
        root_.write(kSections, text(sections(), value(0)));
    }

    // One child, killed after a random delay of at most max_delay. Until
    // then the created file is read as the pages reading a message do.
    Outcome run(std::mt19937& random, std::chrono::microseconds max_delay) {
        const long first = ++trial_ * 1000000L;
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::microseconds(std::uniform_int_distribution<long>(
                                  0, static_cast<long>(max_delay.count()))(random));
        const pid_t child = fork();
        if (child == 0) {
            for (long i = first;; ++i) write_all(value(i));
        }
        Outcome outcome;
        while (std::chrono::steady_clock::now() < deadline && outcome.faults.empty()) check_created(outcome);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        check(outcome);
        return outcome;
    }

private:
    // What a file holds once written with a value: prefix, the value, suffix.
    // Values are "v<number>-" and a run of x, long enough that a cut file
    // cannot pass for a whole one.
    struct Shape {
        const char* path;
        std::string prefix;
        std::string after_number;  // the rest of the value, then the suffix
    };

    static std::string value(long i) { return "v" + std::to_string(i) + kValueTail; }

    static std::string lines(const char* name, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "\t" + std::string(name) + std::to_string(i) + "=\"" + std::string(40, 'x') + "\"\n";
        return text;
    }

    // The existing file and the sectioned one have lines after the one
    // written; the created one holds a message long enough that writing it
    // takes a while, so that a file created in place would be seen empty or cut.
    static const Shape& existing() {
        static const Shape shape{kExisting, "key=\"", kValueTail + "\"\n" + lines("filler", 200)};
        return shape;
    }
    static const Shape& created() {
        static const Shape shape{kCreated, "extramsg=\"", kValueTail + kMessage + "\"\n"};
        return shape;
    }
    static const Shape& sections() {
        static const Shape shape{kSections, "[global]\n\tname=\"crash\"\n[share]\n\tvalue=\"",
                                 kValueTail + "\"\n[tail]\n" + lines("entry", 100)};
        return shape;
    }
    static std::string text(const Shape& shape, const std::string& v) {
        return shape.prefix + v + shape.after_number.substr(kValueTail.size());
    }

    static bool whole(std::string_view text, const Shape& shape) {
        if (!text.starts_with(shape.prefix + "v")) return false;
        text.remove_prefix(shape.prefix.size() + 1);
        const size_t digits = text.find_first_not_of("0123456789");
        return digits != 0 && digits != std::string_view::npos && text.substr(digits) == shape.after_number;
    }

    static int set_section(const char* path, const std::string& v) {
        PVLIBSzHash hash = VLIBSzHashAlloc(0);
        VLIBSzHashSetValue(&hash, "value", v.c_str());
        const int rc = ErrVLIBFileSetSection(path, "share", nullptr, hash, SZ_SECTION_LINE_FORMAT);
        VLIBSzHashFree(hash);
        return rc;
    }

    void write_all(const std::string& v) const {
        VLIBFileSetKeyValue(kExisting, "key", v.c_str(), SZ_KV_LINE_FORMAT);
        unlink(root_.path(kCreated).c_str());
        VLIBFileSetKeyValue(kCreated, "extramsg", (v + kMessage).c_str(), SZ_KV_LINE_FORMAT);
        set_section(kSections, v);
    }

    // The file's content in a buffer kept from one read to the next (the
    // trials read often; fresh strings each time would grow the process and
    // slow every fork); false when there is no file.
    bool read(const char* path) {
        const int fd = open(root_.path(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        buffer_.resize(1024 * 1024);
        size_t size = 0;
        for (ssize_t got; (got = ::read(fd, buffer_.data() + size, buffer_.size() - size)) > 0;)
            size += static_cast<size_t>(got);
        close(fd);
        content_ = std::string_view(buffer_).substr(0, size);
        return true;
    }

    void expect_whole(const Shape& shape, bool may_be_absent, Outcome& outcome) {
        const bool found = read(shape.path);
        if (found ? whole(content_, shape) : may_be_absent) return;
        outcome.faults.push_back(std::string(shape.path) +
                                 (found ? ": not whole, " + std::to_string(content_.size()) + " bytes" : ": missing"));
    }

    void check_created(Outcome& outcome) { expect_whole(created(), true, outcome); }

    void check(Outcome& outcome) {
        expect_whole(existing(), false, outcome);
        expect_whole(created(), true, outcome);
        expect_whole(sections(), false, outcome);
        count_leftovers(outcome);
    }

    // Anything beside the files but their temporary files is a fault; so is
    // a temporary file that is not a plain file.
    void count_leftovers(Outcome& outcome) const {
        const std::set<std::string> targets = {kExisting, kCreated, kSections};
        for (const char* dir : {"/etc", "/tmp"}) {
            for (const auto& entry : std::filesystem::directory_iterator(root_.path(dir))) {
                const std::string name = std::string(dir) + "/" + entry.path().filename().string();
                if (targets.count(name)) continue;
                const bool temporary = name.ends_with(".rewrite") &&
                                       targets.count(name.substr(0, name.size() - 8)) && entry.is_regular_file();
                if (temporary) {
                    ++outcome.leftovers;
                } else {
                    outcome.faults.push_back("stray file " + name);
                }
            }
        }
    }

    static inline const std::string kValueTail = "-" + std::string(300, 'x');
    static inline const std::string kMessage = std::string(256 * 1024, 'm');

    const TempRoot& root_;
    long trial_ = 0;
    std::string buffer_;
    std::string_view content_;
};

}  // namespace vexa::test

#endif
