// SPDX-License-Identifier: Apache-2.0
/// @file mistport/F3DFieldMapping.cpp
/// @brief Voxel, local and world space of a Field3D layer.
///
/// The matrix arithmetic uses Imath's 4x4 double matrices, the arithmetic
/// the files' writer uses, so derived matrices agree with it.
#include "mistport/F3DFieldMapping.h"

#include <Imath/ImathFun.h>
#include <Imath/ImathMatrix.h>
#include <Imath/ImathVec.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace mistport {

namespace {

// Element r * 4 + c fills row r, column c, the row-major layout the header's matrices use; fromM44
// below is its exact inverse.
Imath::M44d toM44(const double m[16])
{
    Imath::M44d out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = m[r * 4 + c];
    return out;
}

void fromM44(const Imath::M44d& m, double out[16])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = m[r][c];
}

Imath::V3d boxOrigin(const F3DBox& box)
{
    return Imath::V3d(box.min[0], box.min[1], box.min[2]);
}

/// Voxels per axis of the extents, as the writer computes them (max - min + 1,
/// without clamping an empty box to zero).
Imath::V3d boxResolution(const F3DBox& box)
{
    // Working in double keeps max - min from overflowing int. Example: min (2,0,0), max (5,3,3)
    // gives (4,4,4).
    return Imath::V3d(double(box.max[0]) - double(box.min[0]) + 1.0,
                      double(box.max[1]) - double(box.min[1]) + 1.0,
                      double(box.max[2]) - double(box.min[2]) + 1.0);
}

/// The local-to-world matrix at time 0: no sample gives the identity; before
/// the first and after the last sample the end sample holds; in between the
/// two samples around 0 are interpolated element by element.
Imath::M44d matrixAtTimeZero(const std::vector<F3DMatrixSample>& samples)
{
    if (samples.empty())
        return Imath::M44d();
    const float t = 0.0f;
    // This finds the first sample whose time is strictly after 0, so a sample at exactly 0 becomes
    // the lower one. With times -1, 0 and 2, lower is the 0 sample and f is 0, so that sample's
    // matrix is returned unchanged.
    const auto upper = std::upper_bound(samples.begin(), samples.end(), t,
                                        [](float time, const F3DMatrixSample& s) { return time < s.time; });
    if (upper == samples.end())
        return toM44(samples.back().matrix);
    if (upper == samples.begin())
        return toM44(samples.front().matrix);
    const F3DMatrixSample& lower = *(upper - 1);
    // Samples at -1 and 3 give f = (0 - -1) / (3 - -1) = 0.25, so the result is 0.75 times the
    // lower matrix plus 0.25 times the upper one.
    const float f = Imath::lerpfactor(t, lower.time, upper->time);
    return (1.0 - f) * toM44(lower.matrix) + double(f) * toM44(upper->matrix);
}

} // namespace

F3DFieldMapping::F3DFieldMapping() : kind_(F3DMappingKind::Null)
{
    // Filling the cached matrices here means every builder starts from consistent arrays, even
    // before any extents are given.
    update();
}

F3DFieldMapping F3DFieldMapping::null()
{
    return F3DFieldMapping();
}

F3DFieldMapping F3DFieldMapping::frustum()
{
    F3DFieldMapping m;
    m.kind_ = F3DMappingKind::Frustum;
    m.update();
    return m;
}

F3DFieldMapping F3DFieldMapping::matrix(std::vector<F3DMatrixSample> samples)
{
    F3DFieldMapping m;
    m.kind_ = F3DMappingKind::Matrix;
    m.samples_ = std::move(samples);
    m.update();
    return m;
}

F3DFieldMapping F3DFieldMapping::withExtents(const F3DBox& extents) const
{
    // The copy keeps kind and samples; only the extents change, and update rebuilds the cached
    // matrices from them.
    F3DFieldMapping m(*this);
    m.extents_ = extents;
    m.update();
    return m;
}

void F3DFieldMapping::update()
{
    // Null and frustum mappings take the identity here. In the row-vector convention, scaling then
    // translating maps local p to p * resolution + origin. Example: with min 2 and resolution 4
    // along x, local 0.5 maps to voxel 4. voxelToWorld therefore goes from voxel to local space
    // first, then to world space.
    const Imath::M44d localToWorld = kind_ == F3DMappingKind::Matrix ? matrixAtTimeZero(samples_) : Imath::M44d();
    Imath::M44d scaling, translation;
    scaling.setScale(boxResolution(extents_));
    translation.setTranslation(boxOrigin(extents_));
    const Imath::M44d localToVoxel = scaling * translation;
    const Imath::M44d voxelToWorld = localToVoxel.inverse() * localToWorld;
    fromM44(localToWorld, localToWorld_);
    fromM44(voxelToWorld, voxelToWorld_);
    fromM44(voxelToWorld.inverse(), worldToVoxel_);
}

bool F3DFieldMapping::voxelToWorld(const double voxel[3], double world[3]) const
{
    const Imath::V3d v(voxel[0], voxel[1], voxel[2]);
    Imath::V3d w = v;
    switch (kind_) {
    case F3DMappingKind::Null:
        // Null mappings skip the cached matrices and compute local space directly. Example: voxel
        // 4, min 2 and resolution 4 give 0.5.
        w = (v - boxOrigin(extents_)) / boxResolution(extents_);
        break;
    case F3DMappingKind::Matrix:
        toM44(voxelToWorld_).multVecMatrix(v, w);
        break;
    case F3DMappingKind::Frustum:
        // w keeps the input value, so world gets the input back unchanged.
        break;
    }
    world[0] = w.x;
    world[1] = w.y;
    world[2] = w.z;
    return kind_ != F3DMappingKind::Frustum;
}

bool F3DFieldMapping::worldToVoxel(const double world[3], double voxel[3]) const
{
    const Imath::V3d w(world[0], world[1], world[2]);
    Imath::V3d v = w;
    switch (kind_) {
    case F3DMappingKind::Null:
        // This is the exact inverse of the null case in voxelToWorld: 0.5 maps back to 0.5 * 4 + 2
        // = 4.
        v = w * boxResolution(extents_) + boxOrigin(extents_);
        break;
    case F3DMappingKind::Matrix:
        toM44(worldToVoxel_).multVecMatrix(w, v);
        break;
    case F3DMappingKind::Frustum:
        break;
    }
    voxel[0] = v.x;
    voxel[1] = v.y;
    voxel[2] = v.z;
    return kind_ != F3DMappingKind::Frustum;
}

bool F3DFieldMapping::wsVoxelSize(double out[3]) const
{
    Imath::V3d size(1.0, 1.0, 1.0);
    switch (kind_) {
    case F3DMappingKind::Null:
        // Resolution 4 along an axis gives a voxel size of 0.25 there.
        size = Imath::V3d(1.0) / boxResolution(extents_);
        break;
    case F3DMappingKind::Matrix: {
        const Imath::M44d m = toM44(voxelToWorld_);
        Imath::V3d origin, next;
        // The size along each axis is the distance between the images of the origin and of that
        // axis's unit point. multVecMatrix divides by the fourth component, so projective matrices
        // are measured at the origin.
        m.multVecMatrix(Imath::V3d(0, 0, 0), origin);
        for (int a = 0; a < 3; ++a) {
            Imath::V3d unit(0, 0, 0);
            unit[a] = 1.0;
            m.multVecMatrix(unit, next);
            size[a] = (next - origin).length();
        }
        break;
    }
    case F3DMappingKind::Frustum:
        break;
    }
    out[0] = size.x;
    out[1] = size.y;
    out[2] = size.z;
    return kind_ != F3DMappingKind::Frustum;
}

} // namespace mistport
