// SPDX-License-Identifier: Apache-2.0
/// @file mistport/LayerResample.h
/// @brief Sampling a Field3D layer onto the frame's grid, and the scale
///        rules of velocity and colour layers.
#pragma once

#include "cache/ChannelSlot.h"
#include "cacheio/MappingRecords.h"
#include "mistport/GridBounds.h"
#include "mistport/LayerCollection.h"

#include <cstddef>
#include <cstdint>

namespace mistport {

/// One channel that a layer writes.
struct ResampleTarget {
    int32_t component = 1;       ///< vector component: 1 x, 2 y, 3 z
    float scale = 1.0f;          ///< the mapping's scale after the scale rules
    ChannelSlot* slot = nullptr; ///< the frame's slot of the mapping's channel
    bool rawBits = false;        ///< half layers: write the 16-bit pattern as a number
};

/// Adjusts a target's scale by the layer name (exact, case-sensitive; the
/// first rule that fits applies):
/// - "VelocitiesX", "VelocitiesY", "VelocitiesZ": times 30 / the voxel size
///   of that axis;
/// - "Velocity": times 30 / the mean voxel size ((y + x + z) * 1/3);
/// - half layers "ColorR", "ColorG", "ColorB": times the float nearest to
///   1/65535, and the raw 16-bit patterns are taken as the values.
/// The velocity factors are computed in double and rounded to float.
void applyScaleRules(const char* layerName, ResampleTarget& target, const double voxelSize[3], bool isHalf);

/// Samples the layers, in their order, into the channels they feed (see
/// layerFeedsMapping), leaving every channel as sampling each layer in turn
/// at every voxel of the grid would: the nearest source voxel, clamped to
/// the layer's data window, its converted value times the target's scale.
/// As such a sampling writes every voxel of a channel, a channel holds only
/// what the last layer and mapping that feed it write; only those are
/// sampled, so the grid is passed over once for each layer that is last to
/// feed some channel (at most once per channel), however many layers feed
/// the channels. Each layer in turn first gives a grid of @p resolution to each
/// slot it feeds that is not present or does not hold one of that
/// resolution. A layer whose mapping is not a matrix mapping, or whose data
/// window is empty, neither allocates nor writes. @p slots are the frame's
/// 32 channel slots.
///
/// With a @p reader, the layers hold their headers only (as
/// F3DReader::readLayerHeaders lists them) and only the sampled layers' voxels
/// are read, one stored layer at a time, once however many names reach it,
/// and freed once sampled: beside the grids the import holds at most one
/// layer's voxels. Without one, the layers hold their voxels already.
/// @return Ok; OutOfMemory when a grid cannot be allocated: the grids made
///         for that layer are released (those slots left not present), and
///         the channels hold what sampling the layers before it in turn
///         gives. The reader's failure when a layer's voxels cannot be read:
///         the grids made by this call are then released.
F3DStatus resampleLayers(ImportLayer* layers, size_t layerCount, const F3DReader* reader,
                         const CacheIO::GridMapping* mappings, int count, ChannelSlot* slots, const GridBounds& bounds,
                         const int32_t resolution[3], const double voxelSize[3], const DomainMetadata* domain);

} // namespace mistport
