// SPDX-License-Identifier: Apache-2.0
/// @file platform/NumaNodes.h
/// @brief The NUMA layout of the machine, read from the kernel's node directory.
///
/// Each node directory "node<N>" below the root holds a "cpulist" file
/// ("0-3,8-11"). Processors are grouped by 64 (see platform/Thread.h), so a
/// node gives one record per group in which it has processors; a node without
/// processors gives one record with an empty mask. The root is a parameter so
/// that a layout can be supplied from a directory of the same shape.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

/// The kernel's node directory.
extern const char* const kSystemNumaRoot;

/// The processors of one NUMA node within one processor group.
struct NumaNodeRecord {
    uint32_t node = 0;   ///< node number
    uint16_t group = 0;  ///< processor group
    uint64_t mask = 0;   ///< processors of the node in that group
};

/// True when `root` is a readable directory (the machine reports NUMA nodes).
bool numaLayoutAvailable(const char* root);

/// The records of every node below `root`, by node number, then group.
/// @return false when no node can be read.
bool readNumaNodeRecords(const char* root, std::vector<NumaNodeRecord>& out);

/// The highest node number below `root`.
/// @return false when there is no node.
bool readHighestNumaNode(const char* root, uint32_t& highest);

/// The processors of group 0 that belong to `node`.
/// @return false when the node cannot be read.
bool readNumaNodeMask(const char* root, uint32_t node, uint64_t& mask);

/// Parses a kernel processor list ("0-3,8,10-11") into processor numbers.
/// An empty or blank list gives none.
/// @return false, with `out` unspecified, when the text is not such a list.
bool parseProcessorList(const char* text, std::vector<int>& out);

} // namespace platform
