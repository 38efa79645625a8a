// SPDX-License-Identifier: Apache-2.0
/// @file mistport/FrameTransform.cpp
/// @brief The frame transform of an imported Field3D file.
#include "mistport/FrameTransform.h"

#include "core/TransformInverse.h"

#include <algorithm>
#include <cstring>

namespace mistport {

namespace {

// The grid origin in world space. Kind-2 sources are centred from the
// layer's data-window minimum d; every other source starts at the grid's
// minimum corner, from which the resampling places voxel 0.
void gridOrigin(const F3DLayerInfo& layer, const double voxelSize[3], const double gridMin[3], int sourceKind,
                const DomainMetadata* domain, double origin[3])
{
    const F3DFieldMapping& mapping = layer.mapping;
    const double d[3] = {double(layer.dataWindow.min[0]), double(layer.dataWindow.min[1]),
                         double(layer.dataWindow.min[2])};
    if (sourceKind == kSourceFrame && domain) {
        origin[0] = d[0] * voxelSize[0];
        origin[1] = (d[1] - double(domain->nmax[1] * 0.5f)) * voxelSize[1];
        origin[2] = (d[2] - double(domain->nmax[2] * 0.5f)) * voxelSize[2];
        return;
    }
    if (sourceKind == kSourceFrame) {
        const double cy = double((float(layer.extents.max[1]) + 1.0f) * 0.5f);
        const double cz = double((float(layer.extents.max[2]) + 1.0f) * 0.5f);
        const double centred[3] = {d[0], d[1] - cy, d[2] - cz};
        mapping.voxelToWorld(centred, origin);
        return;
    }
    // Not one layer's window: with several layers the grid spans them all.
    // (Adding the world-to-voxel translation here, as a voxel-space offset on
    // a world position, would misplace every layer whose mapping does not
    // start at the world origin.)
    for (int a = 0; a < 3; ++a) origin[a] = gridMin[a];
}

} // namespace

bool computeFrameTransform(const F3DLayerInfo& layer, float transform[12], const double voxelSize[3],
                           const double gridMin[3], int sourceKind, const DomainMetadata* domain)
{
    float xf[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    if (!layer.mapping.isMatrix()) {
        std::memcpy(transform, xf, sizeof xf);
        return true;
    }
    for (int a = 0; a < 3; ++a) xf[a * 4] = static_cast<float>(voxelSize[a]);
    double origin[3];
    gridOrigin(layer, voxelSize, gridMin, sourceKind, domain, origin);
    for (int a = 0; a < 3; ++a) xf[9 + a] = static_cast<float>(origin[a]);
    if (!KUtils::invertAffineTransform(xf)) return false;
    if (sourceKind == kSourceFrame) {
        // A world position's x and z are exchanged before the grid transform.
        for (int c = 0; c < 3; ++c) std::swap(xf[c], xf[6 + c]);
    }
    std::memcpy(transform, xf, sizeof xf);
    return true;
}

} // namespace mistport
