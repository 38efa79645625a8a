// SPDX-License-Identifier: Apache-2.0
/// @file threads/NumaTopology.cpp
/// @brief Building the node table and placing threads on it.
#include "threads/NumaTopology.h"

#include "platform/Processors.h"
#include "threads/ThreadCount.h"

#include <bitset>
#include <climits>
#include <string>

namespace KUtils {
namespace {

// Set bits of the mask: 0b1011 gives 3.
int bitCount(uint64_t mask) { return static_cast<int>(std::bitset<64>(mask).count()); }

// The first entry from `entry` on whose running total is above `position`;
// nodeCount when there is none.
int firstEntryAbove(const NumaTopology& topology, int entry, int position)
{
    while (entry < topology.nodeCount && topology.nodes[entry].cumulative <= position) ++entry;
    // With running totals 4, 4, 8 and position 4, entries 0 and 1 are passed (entry 1 holds no
    // processors), so 2 is returned; position 8 returns nodeCount.
    return entry;
}

} // namespace

// Each call keeps its own copy of `root`, so the caller's string need not outlive the result.
NumaEntryPoints NumaEntryPoints::fromSystem(const char* root)
{
    NumaEntryPoints calls;
    if (!platform::numaLayoutAvailable(root)) return calls;
    const std::string dir(root);
    calls.highestNodeNumber = [dir](uint32_t& highest) {
        return platform::readHighestNumaNode(dir.c_str(), highest);
    };
    calls.nodeProcessorMask = [dir](uint32_t node, uint64_t& mask) {
        return platform::readNumaNodeMask(dir.c_str(), node, mask);
    };
    calls.nodeRecords = [dir](std::vector<platform::NumaNodeRecord>& records) {
        return platform::readNumaNodeRecords(dir.c_str(), records);
    };
    calls.setThreadGroupAffinity = &platform::setThreadGroupAffinity;
    return calls;
}

// Group-0 fallbacks: the process mask for building from node masks, and placement used when the
// entry points lack the group call.
NumaTopology::NumaTopology()
    : processAffinityMask(&platform::processAffinityMask),
      setThreadAffinityMask([](const platform::ThreadHandle& thread, uint64_t mask) {
          return platform::setThreadGroupAffinity(thread, 0, mask);
      })
{
}

void NumaTopology::resolveEntryPoints()
{
    resolveEntryPoints(NumaEntryPoints::fromSystem(platform::kSystemNumaRoot),
                       threadAffinityAllowed());
}

// With affinity switched off, the entry points and the counts stay as they were.
void NumaTopology::resolveEntryPoints(const NumaEntryPoints& system, int affinityAllowed)
{
    if (!affinityAllowed) return;
    entryPoints = system;
    nodesWithProcessors = 0;
    totalProcessors = 0;
    nodeCount = -1;
}

void NumaTopology::clear()
{
    nodes.setCount(0, false);
    nodesWithProcessors = 0;
    totalProcessors = 0;
    nodeCount = 0;
}

// The per-node masks are tried only when the records gave no table, that is when nodeCount is
// still 0 after clear.
void NumaTopology::build()
{
    clear();
    if (entryPoints.nodeRecords && entryPoints.setThreadGroupAffinity) buildFromRecords();
    if (nodeCount == 0 && entryPoints.highestNodeNumber && entryPoints.nodeProcessorMask) {
        buildFromNodeMasks();
    }
}

// Masks 0xF, 0 and 0xF0 give running totals 4, 4 and 8, two entries with processors and eight
// processors in all; a failed call, no records or more than INT_MAX of them leave the table
// cleared.
void NumaTopology::buildFromRecords()
{
    std::vector<platform::NumaNodeRecord> records;
    if (!entryPoints.nodeRecords(records) || records.empty() ||
        records.size() > static_cast<size_t>(INT_MAX)) {
        return;
    }
    const int count = static_cast<int>(records.size());
    nodes.setCount(count, false);
    for (int i = 0; i < count; ++i) {
        NumaNodeEntry& entry = nodes[i];
        entry.group = records[i].group;
        entry.mask = records[i].mask;
        if (entry.mask != 0) {
            ++nodesWithProcessors;
            totalProcessors += bitCount(entry.mask);
        }
        entry.cumulative = totalProcessors;
    }
    nodeCount = count;
}

void NumaTopology::buildFromNodeMasks()
{
    uint32_t highest = 0;
    uint64_t process = 0;
    // Highest node 0 means one node, so nothing is built; the INT_MAX bound keeps highest + 1
    // within int.
    if (!entryPoints.highestNodeNumber(highest) || highest == 0 || highest >= INT_MAX) return;
    if (!processAffinityMask || !processAffinityMask(process)) return;

    // Counted from the process mask, so this total can exceed the last running total when the
    // process holds processors that no node mask covers; placement then finds no entry for the
    // highest positions and wraps.
    totalProcessors = bitCount(process);
    const int count = static_cast<int>(highest) + 1;
    nodes.setCount(count, false);
    int running = 0;
    for (int i = 0; i < count; ++i) {
        uint64_t mask = 0;
        // One node that cannot be read discards the whole table.
        if (!entryPoints.nodeProcessorMask(static_cast<uint32_t>(i), mask)) {
            clear();
            return;
        }
        mask &= process;
        NumaNodeEntry& entry = nodes[i];
        entry.group = 0;  // the per-node masks are those of group 0
        entry.mask = mask;
        if (mask != 0) ++nodesWithProcessors;
        running += bitCount(mask);
        entry.cumulative = running;
    }
    nodeCount = count;
}

// Prefers the group call; without it only group-0 masks can be set, and false comes back when
// neither call exists. `entry` must be below nodeCount.
bool NumaTopology::placeOnEntry(const platform::ThreadHandle& thread, int entry) const
{
    const NumaNodeEntry& node = nodes[entry];
    if (entryPoints.setThreadGroupAffinity) {
        return entryPoints.setThreadGroupAffinity(thread, node.group, node.mask);
    }
    return setThreadAffinityMask && setThreadAffinityMask(thread, node.mask);
}

void PoolThreadPlacement::placeNext(const platform::ThreadHandle& thread)
{
    if (topology_.nodesWithProcessors <= 1) return;
    // With totals 4, 4, 8: positions 0 to 3 go to entry 0 and 4 to 7 to entry 2.
    entry_ = firstEntryAbove(topology_, entry_, position_);
    if (entry_ >= topology_.nodeCount) {
        // The process counts processors that no entry holds: start over.
        position_ = 0;
        entry_ = firstEntryAbove(topology_, 0, 0);
    }
    topology_.placeOnEntry(thread, entry_);
    // Once every processor has a thread, the next one starts again at the first entry.
    if (++position_ >= topology_.totalProcessors) {
        position_ = 0;
        entry_ = 0;
    }
}

void applyThreadAffinity(unsigned threads, const platform::ThreadHandle* handles,
                         NumaTopology* topology, TRXUtils::TrxArray<char, int>* nodeEnabled)
{
    if (!topology || !nodeEnabled || !handles || topology->nodesWithProcessors < 2) return;
    const NumaTopology& table = *topology;

    auto flagSet = [&](int entry) { return entry < nodeEnabled->count && (*nodeEnabled)[entry] != 0; };
    int enabledFlags = 0;
    // Only the first nodesWithProcessors flags are looked at here.
    for (int i = 0; i < table.nodesWithProcessors; ++i) enabledFlags += flagSet(i) ? 1 : 0;
    bool everyEntry = enabledFlags == 0;
    if (!everyEntry) {
        // Flags that enable only entries without processors would leave the
        // search below nothing to find.
        bool usable = false;
        for (int i = 0; i < table.nodeCount && !usable; ++i) usable = flagSet(i) && table.nodes[i].mask != 0;
        everyEntry = !usable;
    }
    auto enabled = [&](int entry) { return everyEntry || flagSet(entry); };

    int position = 0;
    int start = 0;
    // The inner search ends because at least one enabled entry has processors, either through the
    // check above or because every entry counts.
    for (unsigned t = 0; t < threads; ++t) {
        int entry = start;
        for (;;) {
            entry = firstEntryAbove(table, entry, position);
            if (entry >= table.nodeCount) {
                entry = 0;
                position = 0;
                continue;
            }
            if (enabled(entry)) break;
            // Totals 4, 4, 8 with entry 0 disabled: position 0 finds entry 0, moves to position 4
            // and entry 1, and the next search returns entry 2.
            position = table.nodes[entry].cumulative;  // skip the disabled node's processors
            ++entry;
        }
        table.placeOnEntry(handles[t], entry);
        // The next thread's search begins at this entry, so entries before it are not scanned
        // again until the wrap.
        start = entry;
        if (++position >= table.totalProcessors) {
            position = 0;
            start = 0;
        }
    }
}

} // namespace KUtils
