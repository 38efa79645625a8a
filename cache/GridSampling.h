// SPDX-License-Identifier: Apache-2.0
/// @file cache/GridSampling.h
/// @brief Trilinear sampling of a run of grid channels at one point.
#pragma once

#include "cache/ChannelSlot.h"

/// out[j] = the trilinear sample of slots[j] at position (voxel-index
/// coordinates, moved onto the nearest boundary voxel when outside) for every
/// present slot j < count; outputs of slots that are not present are left as
/// they were. The resolution is taken from the first present slot; nothing is
/// written when none is present or a dimension is 0. No lock is taken: a
/// slot seen present holds a whole grid that stays while it is read
/// (cache/ChannelSlot.h).
void sampleChannels(const ChannelSlot* slots, const float position[3], float* out, int count);

namespace detail {

/// One axis of a sample: the two voxels i0 and i1 it lies between and its
/// fraction f of the way from i0 to i1.
struct AxisCell {
    int i0;
    int i1;
    float f;
};

/// The cell of coordinate p on an axis of n voxels (n >= 1): p is moved to 0
/// when it is not above 0 (NaN included) and to n - 1 when it is not below
/// it; i0 = p truncated, f = p - i0, i1 = i0 + 1 below the last voxel, else
/// i0. 0 <= i0 <= i1 <= n - 1 for every p and every n up to INT_MAX.
AxisCell axisCell(float p, int n);

} // namespace detail
