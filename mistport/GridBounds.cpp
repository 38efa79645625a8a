// SPDX-License-Identifier: Apache-2.0
/// @file mistport/GridBounds.cpp
/// @brief Bounds, voxel size and resolution of the import grid.
#include "mistport/GridBounds.h"

#include <cfloat>
#include <cmath>

namespace mistport {

namespace {

constexpr double kMaxVoxels = 2147483648.0;  // 2^31: the 32-bit voxel index

void widen(GridBounds& bounds, const double corner[3])
{
    for (int a = 0; a < 3; ++a) {
        if (corner[a] < bounds.min[a]) bounds.min[a] = corner[a];
        if (corner[a] > bounds.max[a]) bounds.max[a] = corner[a];
    }
}

// A quotient a rounding error short of an integer (0.7 / 0.1 gives
// 6.999999999999999) stands for that integer: truncated, it would drop the
// grid's last plane of voxels.
constexpr double kSpanTolerance = 1e-9;

// How many voxel sizes fit in the extent: the quotient, or the next integer
// when the quotient lies within a relative 1e-9 below it.
double voxelSpan(double extent, double voxelSize)
{
    const double q = extent / voxelSize;
    const double next = std::ceil(q);
    if (next - q <= kSpanTolerance * next) return next;
    return q;
}

} // namespace

GridBounds::GridBounds()
{
    for (int a = 0; a < 3; ++a) {
        min[a] = DBL_MAX;
        max[a] = -DBL_MAX;
    }
}

void initialVoxelSize(double voxelSize[3])
{
    for (int a = 0; a < 3; ++a) voxelSize[a] = DBL_MAX;
}

bool accumulateBounds(const F3DLayerInfo& layer, GridBounds& bounds, double voxelSize[3],
                      const DomainMetadata* domain)
{
    if (!layer.mapping.isMatrix()) return false;
    double dmin[3], dmax[3], lower[3], upper[3], size[3];
    for (int a = 0; a < 3; ++a) {
        dmin[a] = layer.dataWindow.min[a];
        dmax[a] = layer.dataWindow.max[a];
    }
    if (domain) {
        for (int a = 0; a < 3; ++a) {
            const double voxels = dmax[a] - dmin[a] + 1.0;
            size[a] = domain->size[a] / static_cast<float>(voxels);
            lower[a] = dmin[a] * size[a];
            upper[a] = dmax[a] * size[a];
        }
    } else {
        layer.mapping.voxelToWorld(dmin, lower);
        layer.mapping.voxelToWorld(dmax, upper);
        layer.mapping.wsVoxelSize(size);
    }
    widen(bounds, lower);
    widen(bounds, upper);
    for (int a = 0; a < 3; ++a) {
        const double v = std::fabs(size[a]);
        if (v < voxelSize[a]) voxelSize[a] = v;
    }
    return true;
}

bool gridResolution(const GridBounds& bounds, const double voxelSize[3], int32_t resolution[3])
{
    double voxels = 1.0;
    int32_t made[3];
    for (int a = 0; a < 3; ++a) {
        if (!(voxelSize[a] > 0.0) || !std::isfinite(voxelSize[a])) return false;
        const double n = voxelSpan(bounds.max[a] - bounds.min[a], voxelSize[a]) + 1.0;
        // Also refuses NaN, and bounds never widened (max below min).
        if (!(n >= 1.0) || !(n < kMaxVoxels)) return false;
        made[a] = static_cast<int32_t>(n);
        voxels *= made[a];
    }
    if (voxels >= kMaxVoxels) return false;
    for (int a = 0; a < 3; ++a) resolution[a] = made[a];
    return true;
}

} // namespace mistport
