// SPDX-License-Identifier: Apache-2.0
/// @file mistport/LayerResample.cpp
/// @brief Nearest-voxel resampling of layers and the scale rules.
///
/// The arithmetic mixes single and double precision step by step as the
/// files' consumers expect it, so every operation below keeps its stated
/// width: results must match bit for bit.
#include "mistport/LayerResample.h"

#include "mistport/LayerMatch.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace mistport {

namespace {

// The float nearest to 1/65535 (bit pattern 0x37800080).
constexpr float kInverseHalfRange = 1.5259021893143654e-05f;

// The source index of a sample: floor(s + 0.5), clamped to the window. A
// position that is not a number takes the window's minimum.
int sourceIndex(double s, int32_t lower, int32_t upper)
{
    const double n = std::floor(s + 0.5);
    if (n > upper) return upper;
    if (!(n >= lower)) return lower;
    return static_cast<int>(n);
}

// Gives the slot a grid of the import's resolution unless it holds one;
// made tells whether a new grid was allocated.
bool prepareSlot(ChannelSlot& slot, const int32_t resolution[3], bool& made)
{
    made = false;
    const GridHolder* holder = slot.holder;
    const int64_t voxels = int64_t(resolution[0]) * resolution[1] * resolution[2];
    if (slot.present.load(std::memory_order_acquire) && holder && holder->nx == resolution[0] &&
        holder->ny == resolution[1] && holder->nz == resolution[2] && holder->values.count >= voxels) {
        return true;
    }
    const int dims[3] = {resolution[0], resolution[1], resolution[2]};
    made = true;
    if (slot.allocateGrid(dims, 0)) return true;
    slot.releaseGrid();
    return false;
}

// The value one target receives from the voxel (i, j, k), before scaling.
float convertedValue(const F3DLayer& layer, LayerClass fieldClass, const ResampleTarget& target, int i, int j,
                     int k)
{
    switch (fieldClass) {
    case LayerClass::Half:
        if (target.rawBits) return static_cast<float>(layer.halfBits(i, j, k));
        return static_cast<float>(layer.value(i, j, k));
    case LayerClass::V3f:
    case LayerClass::V3h:
        return static_cast<float>(layer.value(i, j, k, target.component - 1));
    default:
        return static_cast<float>(layer.value(i, j, k));
    }
}

} // namespace

void applyScaleRules(const char* layerName, ResampleTarget& target, const double voxelSize[3], bool isHalf)
{
    if (!layerName) return;
    static const char* const kAxisVelocities[3] = {"VelocitiesX", "VelocitiesY", "VelocitiesZ"};
    for (int a = 0; a < 3; ++a) {
        if (std::strcmp(layerName, kAxisVelocities[a]) == 0) {
            target.scale *= static_cast<float>(30.0 / voxelSize[a]);
            return;
        }
    }
    if (std::strcmp(layerName, "Velocity") == 0) {
        const double mean = (voxelSize[1] + voxelSize[0] + voxelSize[2]) * (1.0 / 3.0);
        target.scale *= static_cast<float>(30.0 / mean);
        return;
    }
    if (isHalf && (std::strcmp(layerName, "ColorR") == 0 || std::strcmp(layerName, "ColorG") == 0 ||
                   std::strcmp(layerName, "ColorB") == 0)) {
        target.scale *= kInverseHalfRange;
        target.rawBits = true;
    }
}

bool resampleLayer(const ImportLayer& layer, const CacheIO::GridMapping* mappings, int count, ChannelSlot* slots,
                   const GridBounds& bounds, const int32_t resolution[3], const double voxelSize[3],
                   const DomainMetadata* domain)
{
    const F3DLayerInfo& info = layer.info();
    if (!info.mapping.isMatrix()) return true;
    const F3DBox& window = info.dataWindow;
    for (int a = 0; a < 3; ++a)
        if (window.size(a) <= 0) return true;
    const bool isHalf = layer.fieldClass == LayerClass::Half;

    std::vector<ResampleTarget> targets;
    std::vector<ChannelSlot*> allocated;
    // Reserved first: once a grid is allocated nothing below may throw.
    targets.reserve(static_cast<size_t>(count));
    allocated.reserve(static_cast<size_t>(count));
    for (int m = 0; m < count; ++m) {
        const CacheIO::GridMapping& mapping = mappings[m];
        if (!layerFeedsMapping(info.name.c_str(), info.kind, mapping)) continue;
        ResampleTarget target;
        target.slot = &slots[mapping.channel];
        bool made = false;
        if (!prepareSlot(*target.slot, resolution, made)) {
            // Grids made for this layer hold no values yet: none may stay.
            for (ChannelSlot* slot : allocated) slot->releaseGrid();
            return false;
        }
        if (made) allocated.push_back(target.slot);
        target.component = mappingComponent(mapping.name.c_str());
        target.scale = mapping.scale;
        applyScaleRules(info.name.c_str(), target, voxelSize, isHalf);
        targets.push_back(target);
    }
    if (targets.empty()) return true;

    const int32_t nx = resolution[0], ny = resolution[1], nz = resolution[2];
    float step[3];
    for (int a = 0; a < 3; ++a) step[a] = static_cast<float>(voxelSize[a]);
    int64_t index = 0;
    for (int32_t z = 0; z < nz; ++z) {
        for (int32_t y = 0; y < ny; ++y) {
            for (int32_t x = 0; x < nx; ++x, ++index) {
                const int32_t voxel[3] = {x, y, z};
                float p[3];
                for (int a = 0; a < 3; ++a) {
                    const float offset = step[a] * static_cast<float>(voxel[a]);
                    p[a] = static_cast<float>(static_cast<double>(offset) + bounds.min[a]);
                }
                double s[3];
                if (domain) {
                    for (int a = 0; a < 3; ++a) s[a] = p[a] / step[a];
                } else {
                    const double world[3] = {p[0], p[1], p[2]};
                    info.mapping.worldToVoxel(world, s);
                }
                int n[3];
                for (int a = 0; a < 3; ++a) n[a] = sourceIndex(s[a], window.min[a], window.max[a]);
                for (const ResampleTarget& target : targets) {
                    const float value = convertedValue(*layer.layer, layer.fieldClass, target, n[0], n[1], n[2]);
                    target.slot->holder->values.data[index] = value * target.scale;
                }
            }
        }
    }
    return true;
}

} // namespace mistport
