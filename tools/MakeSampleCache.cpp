// SPDX-License-Identifier: Apache-2.0
/// @file tools/MakeSampleCache.cpp
/// @brief Writes a small sample sequence of cache frames: a warm puff of
///        smoke rising and drifting through a box, with temperature,
///        velocity and colour, for the converter to work on.
///
///     make_sample_cache FOLDER [FRAMES [SIZE]]
///
/// writes FOLDER/sample_0000.ulv onwards (FRAMES frames, default 5, of
/// SIZE^3 voxels, default 48) and prints one line per file.
#include "tests/support/UlvWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Puff {
    float cx, cy, cz;  // centre, in voxels
    float radius;      // in voxels
};

// The puff of frame f: it rises along y, drifts along x and grows.
Puff puffAt(int frame, int size)
{
    const float n = static_cast<float>(size);
    return {n * (0.35f + 0.05f * static_cast<float>(frame)), n * (0.25f + 0.1f * static_cast<float>(frame)), n * 0.5f,
            n * (0.15f + 0.015f * static_cast<float>(frame))};
}

trxtest::UlvFrame sampleFrame(int frame, int size)
{
    const Puff p = puffAt(frame, size);
    const size_t count = static_cast<size_t>(size) * size * size;
    trxtest::UlvGridChannel smoke{}, temperature{}, vx{}, vy{}, vz{}, colour{};
    smoke.channel = 2;
    temperature.channel = 1;
    vx.channel = 4;
    vy.channel = 5;
    vz.channel = 6;
    colour.channel = trxtest::kPackedColourChannel;
    for (trxtest::UlvGridChannel* g : {&smoke, &temperature, &vx, &vy, &vz}) g->values.resize(count);
    colour.packed.resize(count);

    size_t d = 0;
    for (int z = 0; z < size; ++z) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x, ++d) {
                const float dx = static_cast<float>(x) - p.cx;
                const float dy = static_cast<float>(y) - p.cy;
                const float dz = static_cast<float>(z) - p.cz;
                const float r = std::sqrt(dx * dx + dy * dy + dz * dz) / p.radius;
                const float swirl = 0.15f * std::sin(0.4f * static_cast<float>(x) + 0.3f * static_cast<float>(frame)) *
                                    std::cos(0.35f * static_cast<float>(z));
                const float density = std::clamp((1.0f + swirl - r) * 2.0f, 0.0f, 1.0f);
                smoke.values[d] = density;
                temperature.values[d] = 300.0f + 900.0f * density * density;
                // Rising with a little curl around the puff's axis.
                vx.values[d] = 0.5f - 0.2f * dz / p.radius * density;
                vy.values[d] = 1.0f + 2.0f * density;
                vz.values[d] = 0.2f * dx / p.radius * density;
                // Orange at the hot core, grey at the edge.
                const auto channel = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
                colour.packed[d] = (channel(0.5f + 0.5f * density) << 16) | (channel(0.5f + 0.1f * density) << 8) |
                                   channel(0.5f - 0.4f * density);
            }
        }
    }

    trxtest::UlvFrame out;
    out.writeGrid = true;
    out.nx = out.ny = out.nz = size;
    out.frameNumber = frame;
    // A 2-unit box centred on the origin: index = (world + 1) * size / 2.
    const float s = static_cast<float>(size) / 2.0f;
    out.transform = trxtest::Matrix12{s, 0, 0, 0, s, 0, 0, 0, s, s, s, s};
    out.grids = {smoke, temperature, vx, vy, vz, colour};
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [FRAMES [SIZE]]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const int frames = argc > 2 ? std::atoi(argv[2]) : 5;
    const int size = argc > 3 ? std::atoi(argv[3]) : 48;
    if (frames < 1 || frames > 10000 || size < 1 || size > 512) {
        std::fprintf(stderr, "%s: FRAMES must be 1 to 10000 and SIZE 1 to 512\n", argv[0]);
        return 2;
    }
    for (int f = 0; f < frames; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "sample_%04d.ulv", f);
        const std::string path = folder + "/" + name;
        if (!trxtest::writeUlvFile(path, sampleFrame(f, size))) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
        std::printf("wrote %s (%d^3 voxels: smoke, temperature, velocity, colour)\n", path.c_str(), size);
    }
    return 0;
}
