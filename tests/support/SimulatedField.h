// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/SimulatedField.h
/// @brief Smooth volume fields like those a fluid simulator writes (a few
///        soft blobs over a gentle gradient, with little noise), for the
///        benchmarks' cache frames.
#pragma once

#include <cstdint>
#include <vector>

namespace trxtest {

/// How one simulated channel looks: `ambient` everywhere, a gradient of
/// `gradient` from the bottom (y = 0) to the top, `blobs` soft Gaussian blobs
/// of peak `amplitude` (radii a tenth to a quarter of the box), and uniform
/// noise of `noise` times `amplitude`. Keep |amplitude| + |gradient| below
/// `ambient` for a field that never reaches 0.
struct SimulatedChannel {
    float ambient = 0.0f;
    float gradient = 0.0f;
    float amplitude = 1.0f;
    int blobs = 4;
    float noise = 1e-5f;
};

/// nx·ny·nz floats, x fastest; the same `seed` gives the same field.
std::vector<float> simulatedField(int nx, int ny, int nz, const SimulatedChannel& look, uint32_t seed);

/// The looks of the usual grid channels of a smoke frame: smoke density (2),
/// temperature (1), fuel (10) and the velocity components (4, 5, 6): a steady
/// upward drift and wind with soft gusts. Every value stays away from 0.
SimulatedChannel smokeFrameChannel(int channel);

} // namespace trxtest
