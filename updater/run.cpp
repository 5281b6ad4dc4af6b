#include "run.hpp"

namespace updater {

int run(int, char**) { return 0; }

}  // namespace updater
