// SPDX-License-Identifier: Apache-2.0
/// @file mistport/LayerCollection.cpp
/// @brief Layer collection, source kind and domain metadata.
#include "mistport/LayerCollection.h"

#include "mistport/LayerMatch.h"

#include <utility>

namespace mistport {

namespace {

// Gathers the Field3D layers that feed a frame's mappings and reads what the file says about its
// source. collectLayers turns the field class into a scalar or vector kind, reads either proxy
// headers or typed layer headers from the reader, then moves into the caller's list only the
// layers whose names match some mapping. sourceKind and readDomainMetadata only inspect the
// reader's partitions and global metadata.
F3DLayerKind classKind(LayerClass fieldClass)
{
    // V3f and V3h are the vector classes; Int, Float and Half all read scalar layers.
    return fieldClass == LayerClass::V3f || fieldClass == LayerClass::V3h ? F3DLayerKind::Vector
                                                                          : F3DLayerKind::Scalar;
}

bool matchesAnyMapping(const std::string& name, const CacheIO::GridMapping* mappings, int count)
{
    // Returns at the first match, so a layer is appended once however many mappings it matches; a
    // count of zero or less matches nothing.
    for (int m = 0; m < count; ++m)
        if (layerMatchesMapping(name.c_str(), mappings[m].name.c_str())) return true;
    return false;
}

} // namespace

int sourceKind(const F3DReader& reader)
{
    // "maya.0" is tested first, so a file holding both partitions is kind 1.
    if (reader.hasPartition("maya.0")) return kSourceMaya;
    if (reader.hasPartition("Frame.0")) return kSourceFrame;
    return kSourceOther;
}

bool readDomainMetadata(const F3DReader& reader, DomainMetadata& out)
{
    // Read into a local so that out stays unchanged when either entry is missing.
    DomainMetadata read;
    if (!reader.globalMetadata().getV3f("L", read.size)) return false;
    if (!reader.globalMetadata().getV3f("Nmax", read.nmax)) return false;
    out = read;
    return true;
}

F3DStatus collectLayers(const F3DReader& reader, LayerClass fieldClass, LayerList& layers,
                        const CacheIO::GridMapping* mappings, int count, bool infoOnly)
{
    const F3DLayerKind kind = classKind(fieldClass);
    std::vector<std::unique_ptr<F3DLayer>> read;
    if (infoOnly) {
        // The header reads return every layer of a kind whatever its type.
        if (fieldClass != LayerClass::Int && fieldClass != LayerClass::V3f) return F3DStatus::Ok;
        std::vector<F3DLayerInfo> headers;
        const F3DStatus status = reader.readProxyLayers(kind, headers);
        if (status != F3DStatus::Ok) return status;
        for (F3DLayerInfo& info : headers) {
            // Each header gets its own layer object that holds the info but no voxels.
            read.push_back(std::make_unique<F3DLayer>());
            read.back()->info = std::move(info);
        }
    } else {
        F3DDataType type;
        switch (fieldClass) {
        case LayerClass::Int:
            return F3DStatus::Ok;
        case LayerClass::Half:
        case LayerClass::V3h:
            type = F3DDataType::Half;
            break;
        default:
            type = F3DDataType::Float;
            break;
        }
        // Half and V3h read half-typed layers, Float and V3f float ones.
        const F3DStatus status = reader.readLayerHeaders(kind, type, read);
        if (status != F3DStatus::Ok) return status;
    }
    for (std::unique_ptr<F3DLayer>& layer : read) {
        // Layers that match no mapping are skipped and freed when read goes out of scope.
        if (!matchesAnyMapping(layer->info.name, mappings, count)) continue;
        layers.push_back(ImportLayer{std::move(layer), fieldClass});
    }
    return F3DStatus::Ok;
}

} // namespace mistport
