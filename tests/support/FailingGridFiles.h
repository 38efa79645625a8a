// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/FailingGridFiles.h
/// @brief Cache files of a few hundred bytes with a grid record that does not
///        decode (for the grid expansion's tests and the reader fuzzer's
///        seeds).
#pragma once

#include "tests/support/UlvWriter.h"

#include <cstdint>

namespace trxtest {

/// The grid record of failingGridFrame that does not decode.
enum class FailingGrid {
    Smoke,         ///< channel 2: one constant zone that ends one voxel short
    VelocityX,     ///< channel 4, the same; channels 5 and 6 decode
    PackedColour,  ///< channel 18: a zlib stream of one word too few
};

/// A frame of side^3 voxels whose `failing` record comes one voxel short of
/// the grid (every value it gives is 1). With `particles` > 0, chunk 1002
/// stores group "v" of that many particles, all at voxel (1.5, 1.5, 1.5) (one
/// constant zone), whose velocities are sampled from the grid (flags
/// 0x30000).
UlvFrame failingGridFrame(FailingGrid failing, int side, int particles);

} // namespace trxtest
