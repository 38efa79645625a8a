// SPDX-License-Identifier: Apache-2.0
/// @file cache/ChannelSlot.cpp
/// @brief Allocation and release of a grid channel's storage.
#include "cache/ChannelSlot.h"

#include "cache/FloatBits.h"
#include "core/Alloc.h"

#include <cfloat>
#include <cstring>

namespace {

// The maximum a cleared slot reports: -FLT_MIN (bit pattern 0x80800000).
float clearedMax() { return floatFromBits(0x80800000u); }

} // namespace

ChannelSlot::ChannelSlot() : minValue(FLT_MAX), maxValue(-FLT_MAX) {}

ChannelSlot::~ChannelSlot() { releaseGrid(); }

GridHolder* ChannelSlot::makeGrid(const int resolution[3], int64_t extra)
{
    GridHolder* made = nullptr;
    if (!KUtils::newObject(made)) return nullptr;
    made->refCount = 1;
    made->flag = 0;
    made->nx = resolution[0];
    made->ny = resolution[1];
    made->nz = resolution[2];
    // The product is taken in 64 bits so that large grids do not overflow an int: 2048 * 2048 *
    // 2048 = 8,589,934,592 floats, plus extra.
    const int64_t count = static_cast<int64_t>(resolution[0]) * resolution[1] * resolution[2] + extra;
    // On failure the half-made holder is deleted here, so the caller only ever gets a complete
    // holder or null.
    if (!made->values.SetSize(count, nullptr, true)) {
        delete made;
        return nullptr;
    }
    return made;
}

void ChannelSlot::destroyGrid(GridHolder* holder)
{
    if (!holder) return;
    holder->values.FreeMemory();
    delete holder;
}

bool ChannelSlot::allocateGrid(const int resolution[3], int64_t extra)
{
    // The old holder is released first, so a failed allocation leaves the slot empty and not
    // present.
    releaseGrid();
    GridHolder* made = makeGrid(resolution, extra);
    if (!made) return false;
    publishGrid(made);
    return true;
}

void ChannelSlot::publishGrid(GridHolder* made)
{
    // The holder is stored before present is set with release, so a reader that sees present with
    // acquire also sees the holder.
    releaseGrid();
    holder = made;
    present.store(true, std::memory_order_release);
}

void ChannelSlot::releaseGrid()
{
    // The holder starts with one reference, so unless it was shared it is freed here.
    if (holder && --holder->refCount <= 0) freeGrid();
    holder = nullptr;
    present.store(false, std::memory_order_release);
    minValue = FLT_MAX;
    maxValue = clearedMax();
}

void ChannelSlot::freeGrid()
{
    destroyGrid(holder);
    holder = nullptr;
}

void ChannelSlot::clearData()
{
    if (!holder) return;
    holder->values.FreeMemory();
    present.store(false, std::memory_order_release);
    minValue = FLT_MAX;
    maxValue = clearedMax();
}

GridHolder* ChannelSlot::detachGrid()
{
    // The reference count is left as it is: the slot's one reference passes to the caller, who can
    // free it with destroyGrid.
    GridHolder* taken = holder;
    holder = nullptr;
    present.store(false, std::memory_order_release);
    return taken;
}
