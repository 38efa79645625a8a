// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/CraftedUlvFiles.cpp
/// @brief Cache files whose particle data asks for far more than their size.
#include "tests/support/CraftedUlvFiles.h"

#include <string>
#include <utility>
#include <vector>

namespace trxtest {

namespace {

// A channel with no words of its own whose offset points at `offset`.
UlvParticleChannel pointingAt(int32_t channel, int32_t offset)
{
    UlvParticleChannel c = makeParticleChannel(channel, {});
    c.offset = offset;
    return c;
}

// Group "g" of chunk 1002 with its positions stored as given.
UlvParticleGroup storedGroup(int32_t count, int32_t method, const Bytes& stored)
{
    UlvParticleGroup g;
    g.name = "g";
    g.count = count;
    UlvParticleChannel positions = makeParticleChannel(0, {}, method);
    positions.stored = stored;
    g.channels.push_back(std::move(positions));
    return g;
}

// Group "g" of a raw section, with no channels of its own.
UlvParticleSection rawGroupWithoutChannels(int32_t count)
{
    UlvParticleGroup g;
    g.name = "g";
    g.count = count;
    return UlvParticleSection{false, {g}, std::nullopt, std::nullopt};
}

} // namespace

UlvFrame sharedRawBlockFrame(int groups, int blockFloats, bool withPositions)
{
    UlvParticleSection section;
    for (int i = 0; i < groups; ++i) {
        UlvParticleGroup g;
        g.name = "g" + std::to_string(i);
        g.count = blockFloats / 3;
        for (int32_t c = withPositions ? 0 : 1; c < 32; ++c) g.channels.push_back(pointingAt(c, 0));
        section.groups.push_back(std::move(g));
    }
    // The block: the words of the first channel written, which every offset
    // points at.
    std::vector<float> block;
    for (int k = 0; k < blockFloats; ++k) block.push_back(static_cast<float>(k));
    section.groups[0].channels[0].words = floatWords(block);
    UlvFrame f;
    f.particleSections.push_back(std::move(section));
    return f;
}

UlvFrame countRaisedFrame(CountRaise how, int32_t raisedTo, int zoneParticles)
{
    UlvFrame f;
    f.compressedGroups = std::vector<UlvParticleGroup>{storedGroup(1, 2, constantZone(3 * zoneParticles, 2.5f))};
    UlvParticleDirectory directory;
    directory.entries.push_back({"g", 1, 1, 0, std::nullopt});
    if (how == CountRaise::LaterDirectory) {
        directory.entries[0].count = raisedTo;
        f.extraChunks.push_back({1000, particleDirectoryPayload(directory), std::nullopt});
    } else {
        f.directory = directory;
        f.particleSections.push_back(rawGroupWithoutChannels(raisedTo));
    }
    return f;
}

UlvFrame storedPositionsFrame(int32_t count, int32_t method, const Bytes& stored, bool scannedBySection)
{
    UlvFrame f;
    f.compressedGroups = std::vector<UlvParticleGroup>{storedGroup(count, method, stored)};
    if (scannedBySection) f.particleSections.push_back(rawGroupWithoutChannels(count));
    return f;
}

Bytes rampPositions(int32_t count)
{
    std::vector<float> values;
    for (int32_t k = 0; k < count; ++k) values.insert(values.end(), {1.0f * k, 2.0f * k, 3.0f * k});
    const std::vector<uint32_t> words = floatWords(values);
    const auto* p = reinterpret_cast<const uint8_t*>(words.data());
    return Bytes(p, p + words.size() * 4);
}

} // namespace trxtest
