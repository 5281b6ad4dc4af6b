// The update run: options, board probes, the patch directory, the stages in
// their order, and the exit code.
#ifndef UPDATER_RUN_HPP
#define UPDATER_RUN_HPP

namespace updater {

int run(int argc, char** argv);

}  // namespace updater

#endif
