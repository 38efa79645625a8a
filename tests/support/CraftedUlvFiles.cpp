// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/CraftedUlvFiles.cpp
/// @brief Cache files whose particle data asks for far more than their size.
#include "tests/support/CraftedUlvFiles.h"

#include "tests/support/UlvFiles.h"

#include <string>
#include <utility>
#include <vector>

namespace trxtest {

namespace {

// A channel with no words of its own whose offset points at `offset`.
UlvParticleChannel pointingAt(int32_t channel, int32_t offset)
{
    UlvParticleChannel c = makeParticleChannel(channel, {});
    // Made with no words, the channel's data is placed only by this offset; with offset 0 it
    // shares whatever words sit at the start of the block.
    c.offset = offset;
    return c;
}

// Group "g" of chunk 1002 with its positions stored as given.
UlvParticleGroup storedGroup(int32_t count, int32_t method, const Bytes& stored)
{
    UlvParticleGroup g;
    g.name = "g";
    g.count = count;
    // Only the positions channel, channel 0, is made, and it is stored with the given method and
    // bytes.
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
    // The section is marked not compressed, and the group has a count but no channels.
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
        // Channels run from 0 (or from 1 when withPositions is false) to 31, all pointing at
        // offset 0, so each group reads the same block 32 or 31 times over.
        for (int32_t c = withPositions ? 0 : 1; c < 32; ++c) g.channels.push_back(pointingAt(c, 0));
        section.groups.push_back(std::move(g));
    }
    // The block: the words of the first channel written, which every offset
    // points at.
    std::vector<float> block;
    for (int k = 0; k < blockFloats; ++k) block.push_back(static_cast<float>(k));
    // Only the first channel of group 0 gets words, the floats 0 to blockFloats - 1, so groups
    // must be at least 1; with blockFloats 300 each group also claims 100 particles.
    section.groups[0].channels[0].words = floatWords(block);
    UlvFrame f;
    f.particleSections.push_back(std::move(section));
    return f;
}

UlvFrame countRaisedFrame(CountRaise how, int32_t raisedTo, int zoneParticles)
{
    UlvFrame f;
    // The compressed group claims one particle, but its stored positions are a constant zone of 3
    // * zoneParticles values, all 2.5.
    f.compressedGroups = std::vector<UlvParticleGroup>{storedGroup(1, 2, constantZone(3 * zoneParticles, 2.5f))};
    UlvParticleDirectory directory;
    directory.entries.push_back({"g", 1, 1, 0, std::nullopt});
    // With LaterDirectory, only the directory written as extra chunk 1000 carries raisedTo, and
    // the frame's own directory stays unset. Otherwise the frame's directory keeps count 1, and a
    // raw section names "g" with raisedTo.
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
    // The raw section repeats group "g" with the same count but with no channels.
    if (scannedBySection) f.particleSections.push_back(rawGroupWithoutChannels(count));
    return f;
}

Bytes rampPositions(int32_t count)
{
    std::vector<float> values;
    // Particle k gets (k, 2k, 3k), so count 2 gives the six floats 0, 0, 0, 1, 2, 3.
    for (int32_t k = 0; k < count; ++k) values.insert(values.end(), {1.0f * k, 2.0f * k, 3.0f * k});
    const std::vector<uint32_t> words = floatWords(values);
    const auto* p = reinterpret_cast<const uint8_t*>(words.data());
    // The words go out four bytes each, in the host's byte order.
    return Bytes(p, p + words.size() * 4);
}

std::vector<int32_t> oneWordChannels()
{
    std::vector<int32_t> channels;
    for (int32_t c = 0; c < 32; ++c) {
        // Keeps the channel numbers from 0 to 31 whose ulvWordsPerParticle is 1.
        if (ulvWordsPerParticle(c) == 1) channels.push_back(c);
    }
    return channels;
}

Bytes emptyZonesStream(int zones)
{
    const float none = 0;
    // There are zones - 1 empty raw zones, then one constant zone holding the single value 1.5, so
    // zones must be at least 1; with zones 3 the stream has two empty zones before the constant
    // one.
    std::vector<Bytes> parts(static_cast<size_t>(zones - 1), rawZone(&none, 0));
    parts.push_back(constantZone(1, 1.5f));
    return assembleStream(parts, std::vector<int32_t>(static_cast<size_t>(zones), 0));
}

Bytes oneSymbolZone(int32_t count)
{
    // Scale 1, offset 0.5, no shift, no difference pass: 3 + 0.5.
    ByteWriter w;
    w.u16(kZoneMagic).u8(2).i32(count).f32(1.0f).f32(0.5f).i32(0).u8(0).bytes(oneEntrySymbolBlock(3));
    return w.data();
}

UlvFrame sharedStreamFrame(int groups, int32_t particles, const Bytes& stream)
{
    UlvParticleSection section;
    section.compressed = true;
    for (int i = 0; i < groups; ++i) {
        UlvParticleGroup g;
        g.name = "g" + std::to_string(i);
        g.count = particles;
        for (int32_t c : oneWordChannels()) {
            UlvParticleChannel ch = pointingAt(c, 0);
            ch.stored = Bytes{};  // adds nothing to the block
            g.channels.push_back(std::move(ch));
        }
        section.groups.push_back(std::move(g));
    }
    // Only the first channel of group 0 carries the stream; every other channel stores empty bytes
    // at offset 0.
    section.groups[0].channels[0].stored = stream;
    UlvFrame f;
    f.particleSections.push_back(std::move(section));
    return f;
}

UlvFrame storedStreamsFrame(int channels, int32_t method, const Bytes& stream)
{
    UlvParticleGroup g;
    g.name = "g";
    g.count = 1;
    const std::vector<int32_t> oneWord = oneWordChannels();
    // The channel count is capped at the number of one-word channels, and each channel stores the
    // same stream with the given method.
    for (int i = 0; i < channels && i < static_cast<int>(oneWord.size()); ++i) {
        UlvParticleChannel ch = makeParticleChannel(oneWord[static_cast<size_t>(i)], {}, method);
        ch.stored = stream;
        g.channels.push_back(std::move(ch));
    }
    UlvFrame f;
    f.compressedGroups = std::vector<UlvParticleGroup>{g};
    return f;
}

} // namespace trxtest
