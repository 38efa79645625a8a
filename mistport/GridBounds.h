// SPDX-License-Identifier: Apache-2.0
/// @file mistport/GridBounds.h
/// @brief The one regular grid that covers the collected layers: its world
///        bounds, voxel size and resolution.
#pragma once

#include "mistport/F3DLayer.h"
#include "mistport/LayerCollection.h"

#include <cstdint>

namespace mistport {

/// World-space bounds; they start inverted (minimum at the largest double,
/// maximum at the lowest), so the first corner widened in sets both.
struct GridBounds {
    double min[3];
    double max[3];
    GridBounds();
};

/// The voxel size before any layer: the largest double on each axis.
void initialVoxelSize(double voxelSize[3]);

/// Widens @p bounds by the two corners of a layer's data window and lowers
/// @p voxelSize to the layer's voxel size where that is smaller. Without
/// domain metadata the corners are the mapping's world positions of the
/// window's minimum and maximum voxel indices and the voxel size is the
/// mapping's; with it, the voxel size is L over the window's voxel count per
/// axis (in float) and the corners are the window's indices times it. A layer
/// whose mapping is not a matrix mapping adds nothing.
/// @return true when the layer has a matrix mapping.
bool accumulateBounds(const F3DLayerInfo& layer, GridBounds& bounds, double voxelSize[3],
                      const DomainMetadata* domain);

/// The grid's voxels per axis: (max - min) / voxelSize + 1, truncated; a
/// quotient within a relative 1e-9 below an integer counts as that integer
/// (a rounding error of the division, not a fraction of a voxel).
/// @return false when the voxel size is zero or not finite, or a size is
///         not finite, below 1, or the grid would hold 2^31 voxels or more
///         (voxels are addressed with a 32-bit index).
bool gridResolution(const GridBounds& bounds, const double voxelSize[3], int32_t resolution[3]);

} // namespace mistport
