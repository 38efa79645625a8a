// SPDX-License-Identifier: Apache-2.0
/// @file mistport/F3DLayer.h
/// @brief A layer of a Field3D file: its header and, once read, its voxels.
#pragma once

#include "mistport/F3DFieldMapping.h"
#include "mistport/F3DMetadata.h"
#include "mistport/F3DTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mistport {

/// What a header-only read gives of a layer: names, boxes, mapping and
/// metadata, but neither its storage class nor its element type.
struct F3DLayerInfo {
    std::string partition;         ///< Partition name as the user gave it ("maya").
    std::string internalPartition; ///< Stored partition name ("maya.0").
    std::string name;              ///< Layer name ("density").
    F3DLayerKind kind = F3DLayerKind::Scalar;
    F3DBox extents;                ///< The field's full index box (defines local space).
    F3DBox dataWindow;             ///< The box of stored voxels.
    F3DFieldMapping mapping;       ///< The partition's mapping, completed with the extents.
    F3DMetadata metadata;          ///< The layer's own metadata.
    int32_t mipLevels = 0;         ///< Levels of a MIP layer; 0 for other layers.
};

/// Passes a request for @p bytes of storage that file data sizes through the
/// library's allocation hook (core/Alloc.h), so that it is counted with the
/// frame's grids and fails when a test arms failures. Throws std::bad_alloc
/// when the hook fails it; the reader reports that as OutOfMemory.
void chargeFileDataStorage(size_t bytes);

/// Where the full import's header read found a layer, so that its voxels can
/// be read later (F3DReader::readLayerVoxels).
struct F3DLayerSource {
    size_t partition = 0; ///< Index in F3DReader::partitions().
    size_t entry = 0;     ///< Index in that partition's layers.
    /// The layer group's address in the file: the same for every name that
    /// reaches one stored layer.
    uint64_t object = 0;
};

/// The stored values of one dataset in the file's element type: half values
/// as their 16-bit patterns, floats, or doubles.
class F3DElements {
public:
    F3DDataType type() const { return type_; }
    size_t size() const;
    /// Element @p index as a double (exact for every type).
    double value(size_t index) const;
    /// Element @p index as a 16-bit half pattern (0 unless half).
    uint16_t halfBits(size_t index) const;

    /// Sizes the storage for @p count elements of @p type (may throw std::bad_alloc).
    void resize(F3DDataType type, size_t count);
    /// The storage to read into.
    void* data();

private:
    F3DDataType type_ = F3DDataType::Float;
    std::vector<uint16_t> half_;
    std::vector<float> float_;
    std::vector<double> double_;
};

/// Block layout of a sparse layer.
struct F3DSparseBlocks {
    int32_t blockOrder = 0;              ///< Blocks are 2^blockOrder voxels per axis.
    int32_t blockRes[3] = {0, 0, 0};     ///< Blocks per axis.
    std::vector<int64_t> blockRow;       ///< Per block id: its row in `data`, or -1 when unallocated.
    F3DElements emptyValues;             ///< Per block id: its uniform value (components interleaved).
};

/// A layer read with its voxels. Voxel indices are absolute, as in the file.
class F3DLayer {
public:
    F3DLayerInfo info;
    F3DLayerSource source;

    F3DStorage storage() const { return storage_; }
    F3DDataType dataType() const { return data_[0].type(); }
    int components() const { return int(info.kind); }

    /// Component @p c of voxel (i, j, k), exactly as stored (a half or float
    /// value converted to double without change). A MAC layer gives the
    /// average of the voxel's two faces per component, rounded to the layer's
    /// element type. Outside the data window, or for a component out of range,
    /// the result is 0.
    double value(int i, int j, int k, int c = 0) const;
    /// The same voxel of a half layer as its 16-bit pattern; 0 for other types.
    uint16_t halfBits(int i, int j, int k, int c = 0) const;

    /// Sparse layers: the block layout (empty for other storage).
    const F3DSparseBlocks& sparseBlocks() const { return sparse_; }

    /// Builders (used by the reader); the reader has checked every size.
    void setDense(F3DElements data);
    void setSparse(F3DSparseBlocks blocks, F3DElements data);
    void setMac(F3DElements u, F3DElements v, F3DElements w);

    /// Takes the voxels of @p other, a layer of the same stored object read
    /// under another name; @p other keeps its header and no voxels.
    void takeVoxels(F3DLayer& other);
    /// Frees the voxels, keeping the header.
    void releaseVoxels();

private:
    /// Locates a stored element of a dense or sparse layer.
    bool locate(int i, int j, int k, int c, const F3DElements*& array, size_t& index) const;
    /// The two faces around voxel (i, j, k) along axis @p c of a MAC layer.
    bool macFaces(int i, int j, int k, int c, size_t& lower, size_t& upper) const;
    /// A MAC component: the face average in the element type, as double and as half bits.
    double macValue(int i, int j, int k, int c, uint16_t* bits) const;

    F3DStorage storage_ = F3DStorage::Dense;
    F3DElements data_[3]; ///< Dense or sparse: [0]; MAC: u, v, w.
    F3DSparseBlocks sparse_;
};

} // namespace mistport
