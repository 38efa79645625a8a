// SPDX-License-Identifier: Apache-2.0
/// @file mistport/F3DTypes.h
/// @brief Results, boxes and kinds shared by the Field3D file reader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mistport {

/// Result of every reader call; nothing else leaves the reader.
enum class F3DStatus : int {
    Ok = 0,
    /// The file cannot be opened or read at all (missing, unreadable, too short).
    CannotOpen,
    /// The file is neither an HDF5 nor an Ogawa container.
    NotHdf5,
    /// The file is an Ogawa container, which this reader does not support.
    OgawaContainer,
    /// The HDF5 file does not hold the Field3D tree (e.g. a partition without
    /// its mapping group).
    BadStructure,
    /// A partition's mapping is of an unknown kind or cannot be read.
    BadMapping,
    /// A layer's attributes are missing, of the wrong type or size, or
    /// inconsistent with each other.
    BadLayer,
    /// A layer's datasets do not match its attributes (element type, rank,
    /// extent, block counts) or cannot be read.
    BadData,
    /// Storage for the file's contents could not be allocated.
    OutOfMemory,
    /// The call needs an open file.
    NotOpen,
};

/// A short English text for a status; never null.
const char* f3dStatusText(F3DStatus status);

/// An inclusive integer box (Field3D's extents and data windows).
struct F3DBox {
    int32_t min[3] = {0, 0, 0};
    int32_t max[3] = {-1, -1, -1};

    /// Voxels along one axis (0 when max < min), in 64 bits.
    int64_t size(int axis) const;
    /// True when (i, j, k) lies inside the box.
    bool contains(int64_t i, int64_t j, int64_t k) const;
};

/// Scalar (one component) or vector (three components) layers.
enum class F3DLayerKind : int { Scalar = 1, Vector = 3 };

/// Element type of a layer's stored values (each component of a vector).
enum class F3DDataType : int { Half, Float, Double };

/// Bytes of one element of the type: 2, 4 or 8.
size_t f3dElementBytes(F3DDataType type);

/// How a layer's voxels are stored.
enum class F3DStorage : int { Dense, Sparse, Mac };

} // namespace mistport
