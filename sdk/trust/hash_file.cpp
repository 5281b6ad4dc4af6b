#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "vexa/support/raii.hpp"
#include "vexa/trust/patch_trust.hpp"

namespace vexa::trust {

namespace {

// Images run to tens of megabytes: large reads keep the system calls few.
constexpr std::size_t kBlock = 1 << 20;

}  // namespace

std::optional<ManifestEntry> hash_file(const std::string& real_path, const std::string& name) {
    // Non-blocking, so that a FIFO in the patch cannot stall the run; only a
    // regular file is hashed.
    vexa::UniqueFd fd{open(real_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat info {};
    if (!fd || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    static_cast<void>(posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL));  // a hint only

    sha256_ctx context;
    sha256_init(&context);
    const auto buffer = std::make_unique<std::uint8_t[]>(kBlock);
    ManifestEntry entry;
    entry.name = name;
    for (;;) {
        const ssize_t got = read(fd.get(), buffer.get(), kBlock);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        sha256_update(&context, static_cast<std::size_t>(got), buffer.get());
        entry.size += static_cast<std::uint64_t>(got);
    }
    sha256_digest(&context, entry.sha256.size(), entry.sha256.data());
    return entry;
}

}  // namespace vexa::trust
