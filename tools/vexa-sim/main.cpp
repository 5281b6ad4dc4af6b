/*
 * Command-line entry of vexa-sim: parse puts the directory from the second argument and every
 * later flag into Options, then main picks create, patch or show by the first argument. parse
 * accepts any flag with any command; which fields a command reads is up to that command. A failed
 * parse or an unknown command prints the usage and exits with 2.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim.hpp"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: vexa-sim create DIR --board standard|bantam|msys --build N [--user NAME ...]\n"
                 "           [--group NAME[=MEMBER,...] ...] [--password NAME=TEXT ...]\n"
                 "           [--description NAME=TEXT ...] [--mail NAME=ADDRESS ...] [--trust PUBLIC_FILE ...]\n"
                 "       vexa-sim patch DIR --build N [--image NAME=FILE ...] [--grow NAME=BYTES ...]\n"
                 "           [--manifest] [--key SECRET_FILE]\n"
                 "       vexa-sim show DIR\n");
}

bool parse(int argc, char** argv, sim::Options* options) {
    // argv[1] is the command and argv[2] the directory, so fewer than three arguments cannot form
    // a call.
    if (argc < 3) return false;
    options->dir = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--manifest") {
            options->manifest = true;
            continue;
        }
        // Every flag but --manifest takes the next argument; a value-taking flag at the end fails
        // the parse instead of reading past argv.
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (flag == "--board") {
            options->board = value;
        } else if (flag == "--build") {
            // atoi gives 0 for non-numeric text, which patch rejects as a missing build.
            options->build = std::atoi(value.c_str());
        } else if (flag == "--image") {
            options->images.push_back(value);
        } else if (flag == "--user") {
            options->users.push_back(value);
        } else if (flag == "--group") {
            options->groups.push_back(value);
        } else if (flag == "--password") {
            options->passwords.push_back(value);
        } else if (flag == "--description") {
            options->descriptions.push_back(value);
        } else if (flag == "--mail") {
            options->mails.push_back(value);
        } else if (flag == "--grow") {
            options->grows.push_back(value);
        } else if (flag == "--trust") {
            options->trusted_keys.push_back(value);
        } else if (flag == "--key") {
            options->signing_key = value;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    sim::Options options;
    if (!parse(argc, argv, &options)) {
        usage();
        return 2;
    }
    // Read only after a successful parse, which has ensured argc is at least 3.
    const std::string command = argv[1];
    if (command == "create") return sim::create(options);
    if (command == "patch") return sim::patch(options);
    if (command == "show") return sim::show(options);
    usage();
    return 2;
}
