// A simulated appliance root in a temporary directory: VEXA_ROOT points at it
// and VEXA_SYSLOG at a capture file beside it for the life of the object.
#ifndef VEXA_TESTS_TEMP_ROOT_HPP
#define VEXA_TESTS_TEMP_ROOT_HPP

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace vexa::test {

// Copying is deleted because the destructor removes the directory and unsets both variables; since
// these are process-wide, two live roots would also point at whichever was made last.
class TempRoot {
public:
    TempRoot() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexa-root-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why the pattern buffer is passed as
        // mutable data.
        dir_ = mkdtemp(pattern.data());
        setenv("VEXA_ROOT", dir_.c_str(), 1);
        setenv("VEXA_SYSLOG", syslog_path().c_str(), 1);
        for (const char* sub : {"/etc", "/etc.defaults", "/tmp", "/var/log", "/sys/vexa", "/proc", "/bin", "/usr/bin"})
            std::filesystem::create_directories(dir_ + sub);
    }
    ~TempRoot() {
        unsetenv("VEXA_ROOT");
        unsetenv("VEXA_SYSLOG");
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& dir() const { return dir_; }
    // Plain concatenation, so system_path must begin with a slash: "/etc/VERSION" maps to dir_ +
    // "/etc/VERSION".
    std::string path(std::string_view system_path) const { return dir_ + std::string(system_path); }
    std::string syslog_path() const { return dir_ + "/syslog.capture"; }

    void write(std::string_view system_path, std::string_view content, mode_t mode = 0644) const {
        const std::string file = path(system_path);
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        // A link into the machine (the root's bin/dd) is replaced, never written through.
        if (std::filesystem::is_symlink(file)) std::filesystem::remove(file);
        // Truncation lets shorter content fully replace a longer file, and binary mode keeps bytes
        // such as 0xFF intact.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        // chmod runs after every write because opening an existing file keeps its old mode.
        chmod(file.c_str(), mode);
    }
    std::string read(std::string_view system_path) const { return slurp(path(system_path)); }
    bool exists(std::string_view system_path) const { return std::filesystem::exists(path(system_path)); }
    std::string syslog() const { return slurp(syslog_path()); }

    // A missing or unreadable file yields an empty string rather than an error.
    static std::string slurp(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    std::string dir_;
};

}  // namespace vexa::test

#endif
