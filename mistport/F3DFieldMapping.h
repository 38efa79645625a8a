// SPDX-License-Identifier: Apache-2.0
/// @file mistport/F3DFieldMapping.h
/// @brief The mapping of a Field3D layer between voxel and world space.
///
/// A partition stores one mapping; each layer completes it with its own
/// extents, which define the local (unit cube) space. Matrices are row-major
/// in the row-vector convention: a point p maps to [p 1] * M, divided by the
/// fourth component.
#pragma once

#include "mistport/F3DTypes.h"

#include <vector>

namespace mistport {

/// The kinds of mapping a Field3D file names.
enum class F3DMappingKind : int { Null, Matrix, Frustum };

/// One time sample of a matrix mapping: the local-to-world matrix at a time.
struct F3DMatrixSample {
    float time = 0.0f;
    double matrix[16] = {};
};

/// A partition's mapping as stored, completed with a layer's extents.
class F3DFieldMapping {
public:
    /// A null mapping over an empty box.
    F3DFieldMapping();

    F3DMappingKind kind() const { return kind_; }
    bool isMatrix() const { return kind_ == F3DMappingKind::Matrix; }

    /// Matrix mappings: the stored local-to-world samples in ascending time.
    /// The legacy single-matrix form gives one sample at time 0; a mapping
    /// without samples is the identity.
    const std::vector<F3DMatrixSample>& samples() const { return samples_; }
    /// Matrix mappings: the local-to-world matrix at time 0 (interpolated
    /// between the samples around 0, clamped to the first and last sample).
    const double* localToWorld() const { return localToWorld_; }
    /// Matrix mappings: voxel space to world space, and its inverse.
    const double* voxelToWorldMatrix() const { return voxelToWorld_; }
    const double* worldToVoxelMatrix() const { return worldToVoxel_; }

    /// The extents the mapping was completed with.
    const F3DBox& extents() const { return extents_; }

    /// Maps a continuous voxel-space point (integer indices give a voxel's
    /// minimum corner) to world space. Null and matrix mappings only.
    /// @return false for a frustum mapping (out is then set to the input).
    bool voxelToWorld(const double voxel[3], double world[3]) const;
    /// The inverse of voxelToWorld. @return false for a frustum mapping.
    bool worldToVoxel(const double world[3], double voxel[3]) const;
    /// World-space size of a voxel along each axis (the same for every
    /// voxel of null and matrix mappings). @return false for a frustum mapping.
    bool wsVoxelSize(double out[3]) const;

    /// Builders (used by the reader): a mapping of a kind, with its samples
    /// for a matrix mapping, then completed with a layer's extents.
    static F3DFieldMapping null();
    static F3DFieldMapping frustum();
    /// @p samples must be sorted by time (the reader sorts them).
    static F3DFieldMapping matrix(std::vector<F3DMatrixSample> samples);
    F3DFieldMapping withExtents(const F3DBox& extents) const;

private:
    void update();

    F3DMappingKind kind_;
    std::vector<F3DMatrixSample> samples_;
    F3DBox extents_;
    double localToWorld_[16];
    double voxelToWorld_[16];
    double worldToVoxel_[16];
};

} // namespace mistport
