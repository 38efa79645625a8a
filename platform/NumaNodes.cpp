// SPDX-License-Identifier: Apache-2.0
/// @file platform/NumaNodes.cpp
/// @brief Reading node<N>/cpulist below the kernel's node directory.
#include "platform/NumaNodes.h"

#include "platform/Thread.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace platform {

const char* const kSystemNumaRoot = "/sys/devices/system/node";

namespace {

// Upper bound on a processor number, far above any machine, so that a bad
// list cannot make us build huge masks.
constexpr long kMaxProcessor = 1 << 20;

// Node numbers of the "node<N>" entries below root, ascending.
bool listNodes(const char* root, std::vector<uint32_t>& nodes)
{
    // Nodes are appended without clearing, so callers pass an empty vector; a null or unopenable
    // root fails.
    if (!root) return false;
    DIR* dir = ::opendir(root);
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Entries other than "node" followed by a digit are skipped, as are "." and "..".
        if (std::strncmp(name, "node", 4) != 0 || !std::isdigit(static_cast<unsigned char>(name[4]))) {
            continue;
        }
        char* end = nullptr;
        const unsigned long number = std::strtoul(name + 4, &end, 10);
        // A name with trailing non-digits, or a number over 32 bits, is skipped without failing
        // the listing.
        if (*end != '\0' || number > 0xFFFFFFFFul) continue;
        nodes.push_back(static_cast<uint32_t>(number));
    }
    ::closedir(dir);
    // readdir follows no set order; sorting gives the ascending order that readHighestNumaNode
    // takes back() from.
    std::sort(nodes.begin(), nodes.end());
    return true;
}

bool readNodeProcessors(const char* root, uint32_t node, std::vector<int>& cpus)
{
    std::ostringstream path;
    path << root << "/node" << node << "/cpulist";
    std::ifstream file(path.str());
    if (!file) return false;
    std::string text;
    // Only the first line is parsed, and getline drops its newline before the parser sees it.
    std::getline(file, text);
    return parseProcessorList(text.c_str(), cpus);
}

const char* skipBlanks(const char* p)
{
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

bool readNumber(const char*& p, long& value)
{
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    char* end = nullptr;
    value = std::strtol(p, &end, 10);
    p = end;
    // strtol saturates on overflow, so an oversized number still fails this bound.
    return value <= kMaxProcessor;
}

} // namespace

bool parseProcessorList(const char* text, std::vector<int>& out)
{
    out.clear();
    if (!text) return false;
    const char* p = skipBlanks(text);
    while (*p) {
        long first = 0;
        if (!readNumber(p, first)) return false;
        long last = first;
        if (*p == '-') {
            ++p;
            // For "8-11" first is 8 and last 11; a reversed range such as "5-3" fails.
            if (!readNumber(p, last) || last < first) return false;
        }
        // Tracing "0-3,8": 0, 1, 2, 3 are pushed, the comma is passed, then 8.
        for (long cpu = first; cpu <= last; ++cpu) out.push_back(static_cast<int>(cpu));
        if (*p == ',') {
            ++p;
        } else {
            p = skipBlanks(p);
            // Blanks are allowed only at the end, so "1 2" fails while "0-3 " passes.
            if (*p) return false;
        }
    }
    return true;
}

bool numaLayoutAvailable(const char* root)
{
    if (!root) return false;
    DIR* dir = ::opendir(root);
    if (!dir) return false;
    ::closedir(dir);
    return true;
}

bool readNumaNodeRecords(const char* root, std::vector<NumaNodeRecord>& out)
{
    out.clear();
    std::vector<uint32_t> nodes;
    if (!listNodes(root, nodes)) return false;
    for (uint32_t node : nodes) {
        std::vector<int> cpus;
        // One unreadable cpulist fails the whole read, leaving out holding the records already
        // built.
        if (!readNodeProcessors(root, node, cpus)) return false;
        std::map<uint16_t, uint64_t> groups;
        for (int cpu : cpus) {
            // Processor p sets bit p % kProcessorsPerGroup of group p / kProcessorsPerGroup; the
            // map yields groups ascending, so records come by node, then group.
            groups[static_cast<uint16_t>(cpu / kProcessorsPerGroup)] |= uint64_t{1}
                                                                     << (cpu % kProcessorsPerGroup);
        }
        if (groups.empty()) groups[0] = 0;  // a node with memory only
        for (const auto& group : groups) {
            NumaNodeRecord record;
            record.node = node;
            record.group = group.first;
            record.mask = group.second;
            out.push_back(record);
        }
    }
    // A root with no node entries gives false.
    return !out.empty();
}

bool readHighestNumaNode(const char* root, uint32_t& highest)
{
    std::vector<uint32_t> nodes;
    if (!listNodes(root, nodes) || nodes.empty()) return false;
    highest = nodes.back();
    return true;
}

bool readNumaNodeMask(const char* root, uint32_t node, uint64_t& mask)
{
    std::vector<int> cpus;
    // root is checked here because readNodeProcessors streams it without a check.
    if (!root || !readNodeProcessors(root, node, cpus)) return false;
    mask = 0;
    for (int cpu : cpus) {
        // Processors outside group 0 are dropped, so only its bits are set.
        if (cpu < kProcessorsPerGroup) mask |= uint64_t{1} << cpu;
    }
    return true;
}

} // namespace platform
