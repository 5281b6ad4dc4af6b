/*
 * Program entry: passes the arguments to updater::run and returns its result.
 */
#include "run.hpp"

int main(int argc, char** argv) { return updater::run(argc, argv); }
