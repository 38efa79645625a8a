// SPDX-License-Identifier: Apache-2.0
/// @file mistport/FrameTransform.h
/// @brief The frame's world-to-voxel transform from a collected layer.
#pragma once

#include "mistport/F3DLayer.h"
#include "mistport/LayerCollection.h"

namespace mistport {

/// Writes the 12 floats of the frame's world-to-voxel transform (three rows
/// of M, then the translation t; p maps to p·M + t). From a layer with a
/// matrix mapping: the voxel-to-world transform diag(voxelSize) with the
/// grid origin @p gridMin (the grid's minimum corner, where the resampling
/// puts voxel 0), inverted; for sources of kind 2 the origin comes from the
/// layer's data-window minimum instead, centred on y and z (by Nmax with
/// domain metadata, else by the layer's extents), and rows 0 and 2 of M are
/// then exchanged. A layer without a matrix mapping gives the identity.
/// @return false, @p transform unchanged, when the transform cannot be
///         inverted (a zero or non-finite voxel size or origin).
bool computeFrameTransform(const F3DLayerInfo& layer, float transform[12], const double voxelSize[3],
                           const double gridMin[3], int sourceKind, const DomainMetadata* domain);

} // namespace mistport
