/*
 * Reads one partition's geometry by running sfdisk on the disk for that partition number, with
 * sizes in sectors. It then picks fields out of the first line of the output, which split_blanks
 * cuts at blanks.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/platform/process.hpp"

namespace {

constexpr std::size_t kFirstLineLimit = 63;

std::vector<std::string> split_blanks(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t pos = 0;
    while ((pos = line.find_first_not_of(" \t\n", pos)) != std::string::npos) {
        const std::size_t end = line.find_first_of(" \t\n", pos);
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

}  // namespace

// Returns the sector count, or -1 on a null disk, a number below 1, a run status of -1, or a line
// of fewer than six fields. For example, "sda1 2048 4196351 4194304 83 Linux" gives start 2048, id
// 0x83 (131) and a return of 4194304.
long long RCPartitionConfigs(int number, const char* disk, unsigned long* start_out, int* id_out) {
    if (!disk || number < 1) return -1;
    std::string name = disk;
    if (name.starts_with("/dev/")) name.erase(0, 5);
    const std::string sfdisk = vexa::platform::path("/sbin/sfdisk");
    std::string output;
    const int status = vexa::platform::run(
        {sfdisk, "-l", "-uS", "-N" + std::to_string(number), vexa::platform::path("/dev/" + name)}, &output, 4096);
    if (status == -1) return -1;
    // When there is no newline, find gives npos and the line is cut at kFirstLineLimit characters.
    const std::string first_line = output.substr(0, std::min(output.find('\n'), kFirstLineLimit));
    const auto fields = split_blanks(first_line);
    // device, start, end, sectors, type, and the system name after them
    if (fields.size() < 6) return -1;
    if (start_out) *start_out = std::strtoul(fields[1].c_str(), nullptr, 10);
    if (id_out) *id_out = static_cast<int>(std::strtol(fields[4].c_str(), nullptr, 16));
    return std::strtoll(fields[3].c_str(), nullptr, 10);
}
