// The crash-safe rewrite of a file: the new content goes to the file's one
// temporary file "<file>.rewrite" and is renamed over it once it is on disk.
// Paths are real paths (mapped with vexa::platform::path before). Results are
// the library's error codes (vexa/error.h), or 0.
#ifndef VEXA_PLATFORM_REWRITE_HPP
#define VEXA_PLATFORM_REWRITE_HPP

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vexa/support/raii.hpp"

namespace vexa::platform {

// The temporary file of a rewrite of file: one fixed name per file, so that
// a writer killed half-way leaves at most this one file, which the next
// writer of the same file clears under its lock.
[[nodiscard]] std::string rewrite_temp_name(const std::string& file);

// Syncs a directory (a real path), so that the names made or changed in it
// survive a power cut. False when it could not.
[[nodiscard]] bool sync_directory(const std::string& real_dir);

// The new content of a target file, written to its temporary file (created
// afresh, readable by its owner only, locked while in use) and renamed over
// it with the target's owner, group and mode. Dropped without a trace unless
// it is published.
class Rewrite {
public:
    struct Owner {
        uid_t uid;
        gid_t gid;
    };

    // Rewrites the target open as target (for reading) at target_file.
    Rewrite(FILE* target, std::string target_file) : target_(target), target_file_(std::move(target_file)) {}
    // Writes target_file whole, whether or not it exists: one that exists
    // keeps its owner, group and mode, a new one gets fresh_mode or, without
    // it, the mode a file created by fopen would get.
    explicit Rewrite(std::string target_file, std::optional<mode_t> fresh_mode = std::nullopt)
        : target_file_(std::move(target_file)), fresh_mode_(fresh_mode) {}
    ~Rewrite();
    Rewrite(const Rewrite&) = delete;
    Rewrite& operator=(const Rewrite&) = delete;

    // Reads the target's status and creates the temporary file. 0 or a code.
    [[nodiscard]] int begin();
    // Copies bytes as they are. False when writing failed.
    [[nodiscard]] bool put(std::string_view bytes);
    // Writes text as a line of its own: starts a new line if the content so
    // far does not end with one, and ends text with a line feed.
    [[nodiscard]] bool put_line(std::string_view text);
    // The new file gets no permission for others, whatever the old one had.
    void hide_from_others() { hide_from_others_ = true; }
    // The new file gets mode, and owner when given, in place of the target's.
    // With if_refused, a refused owner or mode is no failure: the file stays
    // as it was written, its writer's only, and if_refused is called at once
    // with errno as the refusal left it.
    void give(mode_t mode, std::optional<Owner> owner = std::nullopt, std::function<void()> if_refused = {});
    // Checks a target being rewritten was read to its end (else read_error),
    // then flushes, gives the new file the target's owner, group and mode
    // and syncs it. 0 or a code; failed_call() names the call that failed,
    // and errno is as it left it.
    [[nodiscard]] int finish(int read_error);
    // Renames the finished file over the target. 0 or a code; a failed rename
    // leaves the temporary file, which the next writer clears.
    [[nodiscard]] int publish();
    // Puts the finished file in place only if nothing is at the target's
    // name: never replaces. 0, or a code with errno as the link left it
    // (EEXIST: something took the name); the temporary file goes either way.
    [[nodiscard]] int publish_new();
    // finish, then publish.
    [[nodiscard]] int commit(int read_error = 0);
    // The system call whose failure failed finish or publish ("fflush",
    // "fchown", "fchmod", "fsync", "fclose", "rename", "link"), for log lines;
    // empty when none did.
    [[nodiscard]] const char* failed_call() const { return failed_call_; }

private:
    [[nodiscard]] int read_target_status();
    [[nodiscard]] bool protect(int fd);
    [[nodiscard]] bool refused(const char* call);
    [[nodiscard]] int fail(const char* call, int code);
    void discard();

    FILE* target_ = nullptr;
    std::string target_file_;
    std::optional<mode_t> fresh_mode_;
    bool keep_owner_ = false;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    mode_t mode_ = 0;
    std::optional<mode_t> given_mode_;
    std::optional<Owner> given_owner_;
    std::function<void()> if_refused_;
    bool hide_from_others_ = false;
    std::string temp_file_;
    UniqueFd lock_;        // the temporary file, locked until published or dropped
    FILE* out_ = nullptr;  // a second descriptor of it, for the writes
    bool finished_ = false;
    char last_byte_ = '\n';
    const char* failed_call_ = "";
};

}  // namespace vexa::platform

#endif
