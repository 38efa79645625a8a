// SPDX-License-Identifier: Apache-2.0
/// @file cache/GridSampling.h
/// @brief Trilinear sampling of a run of grid channels at one point.
#pragma once

#include "cache/ChannelSlot.h"

/// out[j] = the trilinear sample of slots[j] at position (voxel-index
/// coordinates, moved onto the nearest boundary voxel when outside) for every
/// present slot j < count; outputs of slots that are not present are left as
/// they were. The resolution is taken from the first present slot; nothing is
/// written when none is present or a dimension is 0. No lock is taken.
void sampleChannels(const ChannelSlot* slots, const float position[3], float* out, int count);
