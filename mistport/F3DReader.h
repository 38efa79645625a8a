// SPDX-License-Identifier: Apache-2.0
/// @file mistport/F3DReader.h
/// @brief Reader of HDF5-backed Field3D (".f3d") files.
///
/// Opens a file, lists its partitions and layers, reads layer headers and
/// layers with their voxels (dense, sparse and MAC storage; half, float and
/// double scalars and vectors), the file's metadata and each partition's
/// mapping. Every call returns a status; nothing throws. All HDF5 calls of all
/// readers in the process are serialised by one lock, so readers may be used
/// on several threads (one reader by one thread at a time).
///
/// Orders, as the files' writer library gives them:
/// - `partitionNames` and `layerNames`: sorted by bytes, each name once;
/// - `readProxyLayers`: by sorted partition name, then sorted layer name, then
///   one entry per stored partition holding the layer, in the file's order;
/// - `readLayers` and `readLayerHeaders`: not sorted: stored partitions in
///   the file's native link order, and within each the layers in the same
///   order.
///
/// Reading the partitions and every layer header is linear in the stored
/// partitions and layers (the sorts aside): a layer or partition reached by
/// many names costs once per name, never once per pair of names.
#pragma once

#include "mistport/F3DFieldMapping.h"
#include "mistport/F3DLayer.h"
#include "mistport/F3DMetadata.h"
#include "mistport/F3DTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace mistport {

/// A layer as listed when the file opens.
struct F3DLayerEntry {
    std::string name;
    F3DLayerKind kind = F3DLayerKind::Scalar;
};

/// A stored partition: its names, its mapping (not yet completed with any
/// layer's extents) and its scalar and vector layers in the file's order.
struct F3DPartition {
    std::string internalName; ///< "maya.0"
    std::string name;         ///< "maya": the stored name up to its last dot.
    F3DFieldMapping mapping;
    std::vector<F3DLayerEntry> layers;
};

class F3DReader {
public:
    F3DReader();
    ~F3DReader();
    F3DReader(const F3DReader&) = delete;
    F3DReader& operator=(const F3DReader&) = delete;

    /// Opens a file (closing any open one) and reads its partitions, their
    /// mappings and layer lists, and the global metadata.
    /// @return Ok; CannotOpen (missing, unreadable, or not a regular file: a
    ///         named pipe or a device is refused without waiting on it, and
    ///         before the lock that serialises HDF5 is taken); OgawaContainer (a file
    ///         that begins with "Ogawa"); NotHdf5; BadStructure (an HDF5 file
    ///         that HDF5 refuses, e.g. truncated, or a partition without its
    ///         mapping); BadMapping; BadLayer (a layer without a valid
    ///         `components`); OutOfMemory. On failure nothing stays open.
    F3DStatus open(const char* path);
    void close();
    bool isOpen() const;

    /// The writer's version (root `version_number`); false when absent.
    bool versionNumber(int32_t out[3]) const;
    /// File-level metadata (empty when the file has none).
    const F3DMetadata& globalMetadata() const;
    /// Stored partitions in the file's native order.
    const std::vector<F3DPartition>& partitions() const;
    /// True when a stored partition has exactly this name ("maya.0").
    bool hasPartition(const char* internalName) const;

    /// Partition names (without their counters), sorted, each once.
    F3DStatus partitionNames(std::vector<std::string>& out) const;
    /// Names of the scalar or vector layers of all stored partitions of a
    /// partition name, sorted, each once.
    F3DStatus layerNames(const std::string& partition, F3DLayerKind kind, std::vector<std::string>& out) const;

    /// Header-only read of every scalar or vector layer, whatever its storage
    /// or element type (reads no dataset). @return Ok, NotOpen, BadLayer,
    /// OutOfMemory; on failure @p out is empty.
    F3DStatus readProxyLayers(F3DLayerKind kind, std::vector<F3DLayerInfo>& out) const;

    /// Reads every scalar or vector layer stored with element type @p type,
    /// with its voxels. Layers of another type, and of a storage class the
    /// reader does not know (such as MIP layers), are skipped.
    /// @return Ok, NotOpen, BadLayer, BadData, OutOfMemory; on failure @p out
    ///         is empty.
    F3DStatus readLayers(F3DLayerKind kind, F3DDataType type, std::vector<std::unique_ptr<F3DLayer>>& out) const;

    /// The layers readLayers would read, in its order, with their headers
    /// and where they are stored (`F3DLayer::source`) but no voxels: what a
    /// full import needs to plan its grid before it reads any voxel.
    /// @return as readLayers (BadData only for a dataset it must type).
    F3DStatus readLayerHeaders(F3DLayerKind kind, F3DDataType type,
                               std::vector<std::unique_ptr<F3DLayer>>& out) const;

    /// Reads the voxels of a layer that readLayerHeaders listed from this
    /// open file. @return Ok, NotOpen, BadStructure, BadLayer, BadData,
    /// OutOfMemory; on failure the layer holds no voxels.
    F3DStatus readLayerVoxels(F3DLayer& layer) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace mistport
