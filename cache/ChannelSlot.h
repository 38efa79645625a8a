// SPDX-License-Identifier: Apache-2.0
/// @file cache/ChannelSlot.h
/// @brief The frame's entry for one grid channel and the storage record it owns.
///
/// Both records are part of the frame's layout, which the import plug-ins
/// share: they write slots in place and allocate holders with their own copy
/// of `ChannelSlot::allocateGrid`, and the frame's module frees them.
#pragma once

#include "core/TrxArray.h"

#include <atomic>
#include <cstdint>

/// The storage of one grid channel: nx * ny * nz floats (x fastest), possibly
/// followed by slack.
struct GridHolder {
    uint8_t flag = 0;     ///< 0 when made; nothing reads it
    int32_t refCount = 1; ///< one reference: the slot that made the holder
    TRXUtils::TrxArray<float, int64_t> values;  ///< the voxel values
    uint8_t reserved[16] = {};  ///< zero when made; never read
    int32_t nx = 0;       ///< the resolution the values were allocated for
    int32_t ny = 0;
    int32_t nz = 0;
};

/// One grid channel of a frame.
struct ChannelSlot {
    GridHolder* holder = nullptr;  ///< owned (one reference); null before any grid
    /// True while the holder's values are valid. Read without the frame's
    /// lock (after an expansion, by samplers), hence atomic: set with release
    /// once every value is written, and the holder of a present slot is
    /// neither freed nor changed while readers may hold it.
    std::atomic<bool> present{false};
    float minValue;  ///< the range a cache file stores; nothing reads it
    float maxValue;

    ChannelSlot();
    ChannelSlot(const ChannelSlot&) = delete;
    ChannelSlot& operator=(const ChannelSlot&) = delete;
    /// Runs releaseGrid.
    ~ChannelSlot();

    /// A holder of no slot for `resolution` with room for nx * ny * nz +
    /// extra floats (64-bit product, exact, values unset).
    /// @return null when the holder or its values cannot be allocated.
    static GridHolder* makeGrid(const int resolution[3], int64_t extra);
    /// Frees a holder of no slot: its values and itself (null: nothing).
    static void destroyGrid(GridHolder* holder);

    /// Releases the holder and puts a new one for `resolution` (see makeGrid)
    /// in the slot, present at once: for imports, which fill it before any
    /// reader can see the frame.
    /// @return false when the holder or its values cannot be allocated (the
    ///         slot is then empty and not present).
    bool allocateGrid(const int resolution[3], int64_t extra);
    /// Releases the holder, takes `made` (from makeGrid, every value written)
    /// and only then makes the slot present, with release: a thread that
    /// sees `present` with acquire sees the whole grid.
    void publishGrid(GridHolder* made);
    /// Gives the holder's reference back (freeing it at 0) and leaves the
    /// slot empty and not present.
    void releaseGrid();
    /// Frees the holder's values and the holder.
    void freeGrid();
    /// Frees the holder's values, keeping the holder; the slot is not present.
    void clearData();
    /// Takes the holder out of the slot without freeing it; the slot is then
    /// empty and not present. The caller owns the result (may be null).
    GridHolder* detachGrid();
};

static_assert(sizeof(std::atomic<bool>) == sizeof(bool) && alignof(std::atomic<bool>) == alignof(bool),
              "present keeps the width of a plain bool");
static_assert(sizeof(void*) != 8 || sizeof(ChannelSlot) == 24,
              "ChannelSlot layout: holder, present, minValue, maxValue");
