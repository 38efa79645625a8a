// SPDX-License-Identifier: Apache-2.0
/// @file mistport/LayerResample.cpp
/// @brief Nearest-voxel resampling of layers and the scale rules.
///
/// The arithmetic mixes single and double precision step by step as the
/// files' consumers expect it, so every operation below keeps its stated
/// width: results must match bit for bit.
#include "mistport/LayerResample.h"

#include "mistport/LayerMatch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace mistport {

namespace {

constexpr int kFrameChannels = 32;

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

// A channel a layer writes: the target and the layer's place in the list.
struct PlannedTarget {
    size_t layer;
    ResampleTarget target;
};

// Appends the targets of one layer (every mapping it feeds, in order) to
// @p plan, giving each slot a grid. A layer that is not sampled (no matrix
// mapping, or an empty window) adds none. @p plan has room for @p count
// more. @return false when a grid cannot be allocated: the grids made for
// this layer are released and its targets taken off again.
bool prepareTargets(const ImportLayer& layer, size_t index, const CacheIO::GridMapping* mappings, int count,
                    ChannelSlot* slots, const int32_t resolution[3], const double voxelSize[3],
                    std::vector<PlannedTarget>& plan)
{
    const F3DLayerInfo& info = layer.info();
    if (!info.mapping.isMatrix()) return true;
    for (int a = 0; a < 3; ++a)
        if (info.dataWindow.size(a) <= 0) return true;
    const bool isHalf = layer.fieldClass == LayerClass::Half;
    const size_t planned = plan.size();
    bool made[kFrameChannels] = {};
    for (int m = 0; m < count; ++m) {
        const CacheIO::GridMapping& mapping = mappings[m];
        if (!layerFeedsMapping(info.name.c_str(), info.kind, mapping)) continue;
        ResampleTarget target;
        target.slot = &slots[mapping.channel];
        bool fresh = false;
        if (!prepareSlot(*target.slot, resolution, fresh)) {
            // Grids made for this layer hold no values yet: none may stay.
            for (int c = 0; c < kFrameChannels; ++c)
                if (made[c]) slots[c].releaseGrid();
            plan.resize(planned);
            return false;
        }
        made[mapping.channel] |= fresh;
        target.component = mappingComponent(mapping.name.c_str());
        target.scale = mapping.scale;
        applyScaleRules(info.name.c_str(), target, voxelSize, isHalf);
        plan.push_back(PlannedTarget{index, target});
    }
    return true;
}

// A sampled target writes every voxel of its slot's grid, so a slot keeps
// only what its last target in the plan writes: the earlier targets of that
// slot are dropped, the plan's order otherwise kept.
void keepLastWriters(std::vector<PlannedTarget>& plan, const ChannelSlot* slots)
{
    bool written[kFrameChannels] = {};
    for (size_t t = plan.size(); t-- > 0;) {
        const ptrdiff_t channel = plan[t].target.slot - slots;
        if (written[channel])
            plan[t].target.slot = nullptr;
        else
            written[channel] = true;
    }
    plan.erase(std::remove_if(plan.begin(), plan.end(),
                              [](const PlannedTarget& p) { return p.target.slot == nullptr; }),
               plan.end());
}

// Samples the layer at every voxel of the grid and writes each target's
// value into its slot.
void sampleTargets(const ImportLayer& layer, const PlannedTarget* targets, size_t targetCount,
                   const GridBounds& bounds, const int32_t resolution[3], const double voxelSize[3],
                   const DomainMetadata* domain)
{
    const F3DLayerInfo& info = layer.info();
    const F3DBox& window = info.dataWindow;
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
                for (size_t t = 0; t < targetCount; ++t) {
                    const ResampleTarget& target = targets[t].target;
                    const float value = convertedValue(*layer.layer, layer.fieldClass, target, n[0], n[1], n[2]);
                    target.slot->holder->values.data[index] = value * target.scale;
                }
            }
        }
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

F3DStatus resampleLayers(ImportLayer* layers, size_t layerCount, const F3DReader* reader,
                         const CacheIO::GridMapping* mappings, int count, ChannelSlot* slots, const GridBounds& bounds,
                         const int32_t resolution[3], const double voxelSize[3], const DomainMetadata* domain)
{
    // Reserved first: once a grid is allocated nothing below may throw.
    std::vector<PlannedTarget> plan;
    plan.reserve(layerCount * static_cast<size_t>(count > 0 ? count : 0));
    bool heldBefore[kFrameChannels];
    for (int c = 0; c < kFrameChannels; ++c) heldBefore[c] = slots[c].present.load(std::memory_order_acquire);
    bool allocated = true;
    for (size_t i = 0; i < layerCount && allocated; ++i)
        allocated = prepareTargets(layers[i], i, mappings, count, slots, resolution, voxelSize, plan);
    // After a failed allocation the plan holds only the layers before it:
    // the channels get what sampling those in turn leaves.
    keepLastWriters(plan, slots);
    // Each channel now has one writer, so the order between layers changes
    // nothing: the targets of one stored layer are put together (in their
    // order) so that it is read once and its voxels freed before the next.
    if (reader) {
        std::stable_sort(plan.begin(), plan.end(), [layers](const PlannedTarget& a, const PlannedTarget& b) {
            return layers[a.layer].layer->source.object < layers[b.layer].layer->source.object;
        });
    }
    F3DLayer* holder = nullptr; // the layer that holds the voxels read last
    for (size_t first = 0; first < plan.size();) {
        size_t end = first;
        while (end < plan.size() && plan[end].layer == plan[first].layer) ++end;
        ImportLayer& layer = layers[plan[first].layer];
        if (reader) {
            if (holder && holder->source.object == layer.layer->source.object) {
                layer.layer->takeVoxels(*holder);
            } else {
                if (holder) holder->releaseVoxels();
                holder = nullptr;
                const F3DStatus status = reader->readLayerVoxels(*layer.layer);
                if (status != F3DStatus::Ok) {
                    for (int c = 0; c < kFrameChannels; ++c)
                        if (!heldBefore[c]) slots[c].releaseGrid();
                    return status;
                }
            }
            holder = layer.layer.get();
        }
        sampleTargets(layer, plan.data() + first, end - first, bounds, resolution, voxelSize, domain);
        first = end;
    }
    if (holder) holder->releaseVoxels();
    return allocated ? F3DStatus::Ok : F3DStatus::OutOfMemory;
}

} // namespace mistport
