// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/CraftedUlvFiles.h
/// @brief Cache files of a few kilobytes whose particle data asks for far
///        more than their size (for the read budget's tests and the reader
///        fuzzer's seeds).
#pragma once

#include "tests/support/UlvWriter.h"

#include <cstdint>
#include <vector>

namespace trxtest {

/// A raw particle section (tag 7) of one block of `blockFloats` words
/// (the floats 0, 1, 2 ...) and `groups` groups of blockFloats / 3 particles each,
/// every channel of every group pointing at the block's start; the positions
/// (channel 0) only `withPositions`. Each group holds its own copy of every
/// channel: about 50 x blockFloats bytes per group.
UlvFrame sharedRawBlockFrame(int groups, int blockFloats, bool withPositions);

/// Where a group's count is raised after chunk 1002 stored its channels.
enum class CountRaise {
    LaterDirectory,  ///< a particle directory (chunk 1000) after chunk 1002
    LaterRawGroup,   ///< a raw section's group (tag 7, no channels of its own);
                     ///< a directory before chunk 1002 gives the bounds
};

/// Chunk 1002 stores group "g" with one particle, whose positions (method 2)
/// are one constant zone of 2.5 in 3 x `zoneParticles` floats; then `how`
/// sets the group's count to `raisedTo`.
UlvFrame countRaisedFrame(CountRaise how, int32_t raisedTo, int zoneParticles);

/// Chunk 1002 stores group "g" of `count` particles whose positions are
/// `stored` in `method`. `scannedBySection` adds a raw section whose group
/// "g" has the same count and no channels of its own; the file gives no
/// bounds, so the reader computes them from those positions.
UlvFrame storedPositionsFrame(int32_t count, int32_t method, const Bytes& stored, bool scannedBySection);

/// The positions (x, y, z) = (k, 2k, 3k) of `count` particles, as method 0
/// stores them.
Bytes rampPositions(int32_t count);

/// The particle channels of one word per particle (25 of the 32).
std::vector<int32_t> oneWordChannels();

/// A multi-zone stream of `zones` zones that decodes to one float: zones - 1
/// empty raw zones, then a constant zone of one 1.5. Its decoder sizes a
/// record per zone for one float of output.
Bytes emptyZonesStream(int zones);

/// A single coded zone of `count` floats whose symbol table has one entry:
/// every float decodes to 3.5 from a few bytes, and its decoder sizes a work
/// array of `count` integers.
Bytes oneSymbolZone(int32_t count);

/// A compressed particle section (tag 13) of `groups` groups of `particles`
/// particles whose one-word channels all point at the one `stream` of its
/// block: each channel of each group decodes that stream.
UlvFrame sharedStreamFrame(int groups, int32_t particles, const Bytes& stream);

/// Chunk 1002 stores group "g" of one particle whose first `channels`
/// one-word channels each store `stream` with method `method` (2 or 3).
UlvFrame storedStreamsFrame(int channels, int32_t method, const Bytes& stream);

} // namespace trxtest
