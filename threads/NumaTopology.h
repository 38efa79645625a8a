// SPDX-License-Identifier: Apache-2.0
/// @file threads/NumaTopology.h
/// @brief The NUMA node table used to place threads, and the placement rules.
///
/// The table lists, in the system's order, each node's processors within one
/// processor group, with the running total of processors. Threads are placed
/// one per processor in table order, wrapping around when every processor
/// has a thread. Only machines with more than one node that has processors
/// place anything.
#pragma once

#include "core/BlockArray.h"
#include "core/TrxArray.h"
#include "platform/NumaNodes.h"
#include "platform/Thread.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace KUtils {

/// One row of the node table.
struct NumaNodeEntry {
    uint16_t group = 0;      ///< processor group
    uint64_t mask = 0;       ///< the node's processors within that group
    int32_t cumulative = 0;  ///< processors of this entry and all before it
};

/// The system calls behind the table and the placement; each is empty when
/// the system does not offer it.
struct NumaEntryPoints {
    /// The highest node number.
    std::function<bool(uint32_t& highest)> highestNodeNumber;
    /// The processors of group 0 in one node.
    std::function<bool(uint32_t node, uint64_t& mask)> nodeProcessorMask;
    /// One record per node and processor group.
    std::function<bool(std::vector<platform::NumaNodeRecord>& records)> nodeRecords;
    /// Restricts a thread to processors of one group.
    std::function<bool(const platform::ThreadHandle& thread, uint16_t group, uint64_t mask)>
        setThreadGroupAffinity;

    /// The calls over the node directory `root` (see platform/NumaNodes.h);
    /// all empty when that directory is absent.
    static NumaEntryPoints fromSystem(const char* root);
};

/// The NUMA node table of one thread pool.
class NumaTopology {
public:
    NumaTopology();
    NumaTopology(const NumaTopology&) = delete;
    NumaTopology& operator=(const NumaTopology&) = delete;

    /// Unless thread affinity is switched off, takes the system's entry points
    /// and marks the table as not built (counts 0, nodeCount -1).
    void resolveEntryPoints();
    /// The same with the given entry points and switch.
    void resolveEntryPoints(const NumaEntryPoints& system, int affinityAllowed);

    /// Builds the table: from the node records when they and the group
    /// placement are available, else from the per-node masks limited to the
    /// process's processors. A machine with one node or a failure leaves
    /// nodeCount 0, so that no thread is ever placed.
    void build();

    /// Gives `thread` the processors of table entry `entry`.
    /// @return false when the system refuses.
    bool placeOnEntry(const platform::ThreadHandle& thread, int entry) const;

    NumaEntryPoints entryPoints;           ///< empty until resolved
    KUtils::BlockArray<NumaNodeEntry> nodes{100};
    int32_t nodesWithProcessors = 0;       ///< entries whose mask is not empty
    int32_t totalProcessors = 0;           ///< usable processors of all entries
    int32_t nodeCount = -1;                ///< -1 until built, 0 when it cannot be

    /// The process's processors of group 0 (used when building from masks).
    std::function<bool(uint64_t& mask)> processAffinityMask;
    /// Placement within group 0, used when setThreadGroupAffinity is missing.
    std::function<bool(const platform::ThreadHandle& thread, uint64_t mask)> setThreadAffinityMask;

private:
    void clear();
    void buildFromRecords();
    void buildFromNodeMasks();
};

/// Places the threads of one pool run: thread i goes to the node that holds
/// processor number i modulo totalProcessors in table order. Make one per run.
class PoolThreadPlacement {
public:
    explicit PoolThreadPlacement(const NumaTopology& topology) : topology_(topology) {}

    /// Places the run's next thread; nothing unless more than one entry has
    /// processors.
    void placeNext(const platform::ThreadHandle& thread);

private:
    const NumaTopology& topology_;
    int entry_ = 0;
    int position_ = 0;
};

/// Spreads the threads of a parallel job over the enabled nodes: one thread
/// per processor of the enabled entries in table order, starting again at the
/// first enabled entry when all are used. `nodeEnabled` holds one flag per
/// table entry; when none of the first nodesWithProcessors flags is set (or
/// no enabled entry has processors) every entry counts as enabled. Nothing
/// happens when the topology or the flags are null or fewer than two entries
/// have processors.
void applyThreadAffinity(unsigned threads, const platform::ThreadHandle* handles,
                         NumaTopology* topology, TRXUtils::TrxArray<char, int>* nodeEnabled);

} // namespace KUtils
