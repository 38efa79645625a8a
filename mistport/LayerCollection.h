// SPDX-License-Identifier: Apache-2.0
/// @file mistport/LayerCollection.h
/// @brief Gathering the layers of a Field3D file that feed a frame's
///        mappings, and what the file says about its source.
#pragma once

#include "cacheio/MappingRecords.h"
#include "mistport/F3DLayer.h"
#include "mistport/F3DReader.h"

#include <memory>
#include <vector>

namespace mistport {

/// The field classes a layer is imported as; each has its own conversion of
/// voxel values (mistport/LayerResample.h).
enum class LayerClass : int { Int, Float, Half, V3f, V3h };

/// A collected layer: its header (`info`) and where it is stored, and its
/// voxels only while they are sampled.
struct ImportLayer {
    std::unique_ptr<F3DLayer> layer;
    LayerClass fieldClass = LayerClass::Float;

    const F3DLayerInfo& info() const { return layer->info; }
    F3DLayerKind kind() const { return layer->info.kind; }
};

using LayerList = std::vector<ImportLayer>;

/// The simulator a file comes from, by its partitions: 1 when one is named
/// exactly "maya.0", else 2 for "Frame.0", else 0. Only kind 2 changes how a
/// file is placed.
enum SourceKind : int { kSourceOther = 0, kSourceMaya = 1, kSourceFrame = 2 };
int sourceKind(const F3DReader& reader);

/// The size ("L") and per-axis centring counts ("Nmax") of a kind-2
/// simulation domain, from the file's V3f metadata.
struct DomainMetadata {
    float size[3] = {0, 0, 0};
    float nmax[3] = {0, 0, 0};
};

/// Reads the domain metadata; false unless both entries exist.
bool readDomainMetadata(const F3DReader& reader, DomainMetadata& out);

/// Appends to @p layers the layers of one field class that match a mapping,
/// in the order the reader gives them; a layer is appended once, however
/// many mappings it matches. A full import reads the headers of the layers
/// stored with the class's element type (F3DReader::readLayerHeaders: their
/// voxels are read when they are sampled, see resampleLayers); a header-only
/// import reads, for the Int and V3f
/// classes, every scalar or vector layer as a header, and nothing for the
/// other classes. Field3D files store no integer layers, so a full read of
/// the Int class finds none.
/// @return Ok, or the reader's failure (layers then unchanged).
F3DStatus collectLayers(const F3DReader& reader, LayerClass fieldClass, LayerList& layers,
                        const CacheIO::GridMapping* mappings, int count, bool infoOnly);

} // namespace mistport
