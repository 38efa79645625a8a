// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/SimulatedField.cpp
/// @brief Smooth simulator-like volume fields for the benchmarks.

#include "tests/support/SimulatedField.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>

namespace trxtest {

std::vector<float> simulatedField(int nx, int ny, int nz, const SimulatedChannel& look, uint32_t seed)
{
    const size_t voxels = static_cast<size_t>(nx) * ny * nz;
    std::vector<float> v(voxels);
    const int side[3] = {nx, ny, nz};
    // A Gaussian blob is separable: exp(-|p - c|^2 / r^2) is the product of
    // one factor per axis, kept in a table per axis.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<std::vector<float>> factors[3];
    std::vector<float> peaks;
    for (int b = 0; b < look.blobs; ++b) {
        const float size = static_cast<float>(std::max(nx, std::max(ny, nz)));
        const float radius = size * (0.1f + 0.15f * unit(rng));
        for (int a = 0; a < 3; ++a) {
            const float centre = static_cast<float>(side[a]) * (0.2f + 0.6f * unit(rng));
            std::vector<float> f(static_cast<size_t>(side[a]));
            for (int i = 0; i < side[a]; ++i) {
                const float d = (static_cast<float>(i) - centre) / radius;
                f[static_cast<size_t>(i)] = std::exp(-d * d);
            }
            factors[a].push_back(std::move(f));
        }
        peaks.push_back(look.amplitude * (0.5f + 0.5f * unit(rng)));
    }
    // Cheap deterministic noise (xorshift32).
    uint32_t state = seed * 2654435761u + 1u;
    const float noiseScale = look.noise * look.amplitude / 4294967296.0f;
    size_t i = 0;
    for (int z = 0; z < nz; ++z) {
        for (int y = 0; y < ny; ++y) {
            const float height = ny > 1 ? static_cast<float>(y) / static_cast<float>(ny - 1) : 0.0f;
            const float row = look.ambient + look.gradient * height;
            for (int x = 0; x < nx; ++x) {
                float value = row;
                for (size_t b = 0; b < peaks.size(); ++b) {
                    value += peaks[b] * factors[0][b][static_cast<size_t>(x)] *
                             factors[1][b][static_cast<size_t>(y)] * factors[2][b][static_cast<size_t>(z)];
                }
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                v[i++] = value + noiseScale * (2.0f * static_cast<float>(state) - 4294967296.0f);
            }
        }
    }
    return v;
}

SimulatedChannel smokeFrameChannel(int channel)
{
    SimulatedChannel look;
    switch (channel) {
    case 1:  // temperature: warm plumes over cooler air that cools upward
        look = {1.0f, -0.2f, 0.6f, 4, 1e-5f};
        break;
    case 10:  // fuel: a few small, dense pockets over a faint remainder
        look = {0.01f, 0.0f, 1.0f, 3, 1e-5f};
        break;
    case 4:  // velocity x: a steady wind with gusts
        look = {2.0f, 0.5f, -0.8f, 3, 1e-5f};
        break;
    case 5:  // velocity y: buoyant rise
        look = {1.0f, 0.3f, 0.6f, 3, 1e-5f};
        break;
    case 6:  // velocity z: a cross wind with gusts
        look = {1.5f, 0.0f, 0.7f, 3, 1e-5f};
        break;
    default:  // smoke density: soft puffs in a light haze
        look = {0.02f, 0.01f, 1.0f, 5, 1e-5f};
        break;
    }
    return look;
}

} // namespace trxtest
