// A whole upgrade of the built updater on a small simulated board: an
// appliance at build 900 with a patch to 901 unpacked, whose images need a
// resize, started from the patch directory as the web server starts it.
#ifndef VEXA_TESTS_UPGRADE_RUN_HPP
#define VEXA_TESTS_UPGRADE_RUN_HPP

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "flash_stage.hpp"
#include "vexa/platform/process.hpp"

namespace vexa::test {

enum class Board { kRedBoot, kSingleDevice };

using Flash = std::map<std::string, std::string>;

inline std::string version_file(int build) {
    return "majorversion=\"3\"\nminorversion=\"1\"\nbuildphase=\"s\"\nbuildnumber=\"" + std::to_string(build) +
           "\"\nunique=\"tessarin_ixp420_1hd\"\nextractsize=\"1000\"\n";
}

// Each board's patch needs a resize: the kernel grows by two blocks, which the
// partition with the most spare blocks gives, and the partitions between move.
inline std::vector<std::pair<std::string, std::string>> patch_images(Board board) {
    if (board == Board::kRedBoot) {
        return {{"zImage", new_image("zImage", 6 * kBlock - 0x123)},
                {"rd.bin", new_image("rd.gz", 0x28000)},
                {"AllLib.tgz", new_image("AllLib.tgz", 0x20000)}};
    }
    return {{"zImage", new_image("zImage", 10 * kMsysBlock - 0x45)},
            {"AllLib.tgz", new_image("AllLib.tgz", 3 * kMsysBlock)}};
}

class UpgradeRoot : public StageRoot {
public:
    explicit UpgradeRoot(Board board)
        : StageRoot(board == Board::kRedBoot ? small_standard_layout() : small_msys_layout()) {
        write("/etc.defaults/vexainfo.conf", "unique=\"tessarin_ixp420_1hd\"\n");
        write("/etc.defaults/VERSION", version_file(900));
        write("/initrd/.keep", "");
        write("/sbin/sfdisk", "#!/bin/sh\necho \"/dev/hda1 63 99 2000000 83 Linux\"\n", 0755);
        write("/bin/mount", "#!/bin/sh\nexit 0\n", 0755);
        write("/volume1/upd@te/VERSION", version_file(901));
        for (const auto& [file, content] : patch_images(board)) put_image(file, content);
        std::filesystem::create_symlink(VEXA_UPDATER_PATH, program());
    }

    std::string program() const { return patch_dir() + "/updater"; }
    // The run's wait status.
    int run_status() const {
        vexa::platform::Command command;
        command.argv = {program()};
        command.file = program();
        command.program = vexa::platform::Command::Program::as_given;
        command.quiet = true;
        std::string output;
        command.output = &output;
        return vexa::platform::spawn(command);
    }
    // The exit code, or -1 when the run was killed.
    int run() const { return vexa::platform::exit_code(run_status()); }
};

}  // namespace vexa::test

#endif
