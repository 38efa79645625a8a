// SPDX-License-Identifier: Apache-2.0
/// @file cache/GridSampling.cpp
/// @brief Trilinear sampling of grid channels.
#include "cache/GridSampling.h"

#include "cache/TarvelFrameData.h"

#include <cstdint>

namespace detail {

AxisCell axisCell(float p, int n)
{
    // Clamped in double, where every int is exact: float(n - 1) rounds up to
    // n from n = 2^24 + 4, which put the cell one row past the grid, and near
    // 2^31 to a value no int holds. p is a float, so p - i0 is exact.
    const int last = n - 1;
    double q = p;
    if (!(q > 0.0)) q = 0.0;  // NaN included
    if (!(q < last)) q = last;
    AxisCell cell;
    cell.i0 = static_cast<int>(q);
    cell.f = static_cast<float>(q - cell.i0);
    cell.i1 = cell.i0 < last ? cell.i0 + 1 : cell.i0;
    return cell;
}

} // namespace detail

namespace {

using detail::AxisCell;
using detail::axisCell;

bool hasDimensions(const GridHolder* holder)
{
    return holder && holder->nx > 0 && holder->ny > 0 && holder->nz > 0;
}

} // namespace

void sampleChannels(const ChannelSlot* slots, const float position[3], float* out, int count)
{
    const GridHolder* grid = nullptr;
    for (int j = 0; j < count && !grid; ++j) {
        if (slots[j].present.load(std::memory_order_acquire)) grid = slots[j].holder;
    }
    if (!hasDimensions(grid)) return;
    const int nx = grid->nx, ny = grid->ny, nz = grid->nz;
    const AxisCell x = axisCell(position[0], nx);
    const AxisCell y = axisCell(position[1], ny);
    const AxisCell z = axisCell(position[2], nz);

    int64_t corner[8];
    float weight[8];
    const int64_t plane = static_cast<int64_t>(nx) * ny;
    const int64_t voxels = plane * nz;
    int k = 0;
    for (int cz = 0; cz < 2; ++cz) {
        for (int cy = 0; cy < 2; ++cy) {
            for (int cx = 0; cx < 2; ++cx, ++k) {
                corner[k] = (cx ? x.i1 : x.i0) + static_cast<int64_t>(nx) * (cy ? y.i1 : y.i0) +
                            plane * (cz ? z.i1 : z.i0);
                weight[k] = (cx ? x.f : 1.0f - x.f) * (cy ? y.f : 1.0f - y.f) *
                            (cz ? z.f : 1.0f - z.f);
            }
        }
    }
    for (int j = 0; j < count; ++j) {
        const ChannelSlot& slot = slots[j];
        if (!slot.present.load(std::memory_order_acquire) || !slot.holder) continue;
        // A grid smaller than the resolution it is read with is never read.
        if (slot.holder->values.count < voxels) continue;
        const float* v = slot.holder->values.data;
        float sum = 0.0f;
        for (int c = 0; c < 8; ++c) sum += weight[c] * v[corner[c]];
        out[j] = sum;
    }
}

int TarvelFrameData::sampleGridChannels(const float position[3], int firstChannel, int count,
                                        float* out)
{
    const bool inside = firstChannel >= 0 && count > 0 && firstChannel + count <= 32;
    const ChannelSlot* first = inside ? &channels[firstChannel] : nullptr;
    if (!first || !first->present.load(std::memory_order_acquire) || !hasDimensions(first->holder)) {
        for (int j = 0; j < count; ++j) out[j] = 0.0f;
        return 0;
    }
    const float p[3] = {position[0], position[1], position[2]};
    sampleChannels(first, p, out, count);
    return 1;
}
