// SPDX-License-Identifier: Apache-2.0
/// @file mistport/FrameImport.cpp
/// @brief Import of a Field3D file into a frame.
#include "mistport/FrameImport.h"

#include "cache/TarvelFrameData.h"
#include "mistport/F3DReader.h"
#include "mistport/FrameTransform.h"
#include "mistport/GridBounds.h"
#include "mistport/LayerCollection.h"
#include "mistport/LayerMatch.h"
#include "mistport/LayerResample.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

namespace mistport {

namespace {

constexpr int kFrameChannels = 32;

int reportOutOfMemory(const char* path)
{
    std::printf("Mistport: fatal error loading %s, out of memory.\n", path);
    return ImportOutOfMemory;
}

// A layer that could not be read ends the import as an error raised while
// reading would: one line with the reason.
int reportReadFailure(const char* path, F3DStatus status)
{
    if (status == F3DStatus::OutOfMemory) return reportOutOfMemory(path);
    std::printf("Mistport: fatal error loading %s, message '%s'\n", path, f3dStatusText(status));
    return ImportPluginFailed;
}

// Header-only import: the bit of every channel a collected layer feeds.
void addFedChannels(const LayerList& layers, const CacheIO::GridMapping* mappings, int count, uint32_t& mask)
{
    for (const ImportLayer& layer : layers)
        for (int m = 0; m < count; ++m)
            if (layerFeedsMapping(layer.info().name.c_str(), layer.kind(), mappings[m]))
                mask |= 1u << mappings[m].channel;
}

int importLayers(const char* path, TarvelFrameData& frame, bool infoOnly, const CacheIO::GridMapping* mappings,
                 int count)
{
    F3DReader reader;
    if (reader.open(path) != F3DStatus::Ok) return ImportPluginFailed;
    const int kind = sourceKind(reader);

    LayerList layers;
    const LayerClass fullClasses[] = {LayerClass::Int, LayerClass::Float, LayerClass::Half, LayerClass::V3f,
                                      LayerClass::V3h};
    for (LayerClass fieldClass : fullClasses) {
        const F3DStatus status = collectLayers(reader, fieldClass, layers, mappings, count, infoOnly);
        if (status != F3DStatus::Ok) return reportReadFailure(path, status);
    }
    if (layers.empty()) return ImportPluginFailed;

    DomainMetadata domainStore;
    const DomainMetadata* domain =
        kind == kSourceFrame && readDomainMetadata(reader, domainStore) ? &domainStore : nullptr;

    // The grid: bounds and the smallest voxel size over the layers with a
    // matrix mapping. A layer without a voxel, or no layer that places the
    // grid, leaves nothing to build.
    GridBounds bounds;
    double voxelSize[3];
    initialVoxelSize(voxelSize);
    bool placed = false;
    for (const ImportLayer& layer : layers) {
        const F3DBox& window = layer.info().dataWindow;
        if (window.size(0) <= 0 || window.size(1) <= 0 || window.size(2) <= 0) return ImportPluginFailed;
        placed |= accumulateBounds(layer.info(), bounds, voxelSize, domain);
    }
    if (!placed) return ImportPluginFailed;
    int32_t resolution[3];
    if (!gridResolution(bounds, voxelSize, resolution)) return ImportPluginFailed;

    // The first collected layer with a matrix mapping places the frame: the
    // layers without one take no part in the grid either.
    const ImportLayer* placing = &layers.front();
    for (const ImportLayer& layer : layers) {
        if (layer.info().mapping.isMatrix()) {
            placing = &layer;
            break;
        }
    }
    float transform[12];
    if (!computeFrameTransform(placing->info(), transform, voxelSize, bounds.min, kind, domain))
        return ImportPluginFailed;

    if (infoOnly) {
        addFedChannels(layers, mappings, count, frame.channelMask);
    } else {
        const F3DStatus sampled = resampleLayers(layers.data(), layers.size(), &reader, mappings, count,
                                                 frame.channels, bounds, resolution, voxelSize, domain);
        if (sampled != F3DStatus::Ok) return reportReadFailure(path, sampled);
        for (int c = 0; c < kFrameChannels; ++c)
            if (frame.channels[c].present.load(std::memory_order_acquire)) frame.channelMask |= 1u << c;
    }
    std::memcpy(frame.resolution, resolution, sizeof resolution);
    std::memcpy(frame.transform, transform, sizeof transform);
    return ImportOk;
}

} // namespace

int importFrameF3D(const char* path, TarvelFrameData* frame, int infoOnly, const CacheIO::GridMapping* mappings,
                   int count)
{
    if (!path || !frame) return ImportPluginFailed;
    if (count > 0 && !mappings) return ImportPluginFailed;
    if (count < 0) count = 0;
    try {
        return importLayers(path, *frame, infoOnly != 0, mappings, count);
    } catch (const std::bad_alloc&) {
        return reportOutOfMemory(path);
    } catch (const std::exception& e) {
        std::printf("Mistport: fatal error loading %s, message '%s'\n", path, e.what());
        return ImportPluginFailed;
    } catch (...) {
        std::printf("Mistport: fatal error loading '%s'\n", path);
        return ImportPluginFailed;
    }
}

} // namespace mistport
