// SPDX-License-Identifier: Apache-2.0
/// @file cache/PackedColour.h
/// @brief The colour channels 7 to 9 from packed 0x00RRGGBB words.
#pragma once

#include "cache/ChannelSlot.h"
#include "core/TrxArray.h"

#include <cstdint>

/// Fills the three colour slots (red, green, blue) with n voxels each from
/// the packed words: byte 2, 1 and 0 of each word times the float nearest to
/// 1/255; the top byte is ignored. When the three slots already hold exactly
/// those values they are left as they are; otherwise three new grids are
/// filled first and then published, and the holders the slots had are moved
/// to `retired` (not freed) so that pointers handed out earlier stay
/// readable.
/// @return false when one of the three grids, or room in `retired` for the
///         grids they replace, cannot be allocated; the slots are left as
///         they were then.
bool unpackColourChannels(ChannelSlot colour[3], const void* packed, int64_t n,
                          const int resolution[3], TRXUtils::TrxArray<GridHolder*, int>& retired);
