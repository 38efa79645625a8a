// SPDX-License-Identifier: Apache-2.0
/// @file cache/UlvParticleSections.cpp
/// @brief Header tags 7 and 13: a block of 32-bit values shared by the
///        particle groups, and per group its name, count, channel offsets
///        into the block and its group tags (flags, IDs, the stored value).
///
/// Tag 7 stores the channels raw and interleaved; tag 13 stores at each
/// offset a compressed float stream that decodes component by component.
/// Every decode is checked to have produced exactly the group's values.
#include "cache/ParticleBoundsJob.h"
#include "cache/ParticleChannelTable.h"
#include "cache/SGCompressor.h"
#include "cache/TarvelFrameData.h"
#include "cache/UlvReader.h"
#include "core/Log.h"

#include <cstring>

namespace TarvelFrame {

namespace {

constexpr int32_t kMaxBlockFloats = 1 << 29;
constexpr int32_t kAbsentChannel = -1;
// Smallest group: name length, count, 32 offsets, the closing tag.
constexpr int64_t kMinGroupBytes = 4 + 4 + 32 * 4 + 4;

enum GroupTag : int32_t { kGroupEnd = 0, kGroupFlags = 1, kGroupIds = 2, kGroupValue = 3 };

struct Section {
    bool compressed;
    bool decode;  ///< the block was read and the channels are decoded
    int32_t nFloats;
    TRXUtils::TrxArray<uint32_t, int> block;
};

// The offset of a present channel must address data inside the block.
void checkOffset(const Section& s, int32_t offset, int64_t values)
{
    if (offset == kAbsentChannel) return;
    if (offset < 0) failRead();
    if (s.compressed ? offset >= s.nFloats : offset + values > s.nFloats) failRead();
}

// Tag 13: decodes the stream at the offset into component-major scratch and
// stores it particle-major. The stream may be shared by any number of
// channels: what its zone count makes each decode size is charged to the
// budget, decode by decode, before anything is sized.
void decodeCompressedChannel(UlvReader& r, const Section& s, PGroup& g, int channel, int32_t offset)
{
    const int w = wordsPerParticle(channel);
    const int64_t n = static_cast<int64_t>(g.particleCount) * w;
    const uint32_t* stream = s.block.data + offset;
    const int64_t streamBytes = (static_cast<int64_t>(s.nFloats) - offset) * 4;
    if (n > 0) r.spendDecodeBudget(TRXUtils::SGCompressor<1>::decodeOverheadBytes(stream, streamBytes));
    TRXUtils::TrxArray<float, long long> scratch;
    if (!scratch.SetSize(n, nullptr, true)) failRead();
    if (n > 0 && TRXUtils::decodeStreamExactly(stream, streamBytes, scratch.data, n) != DecodeOutcome::Decoded) {
        failRead();
    }
    auto* words = static_cast<float*>(g.allocateChannelBytes(channel));
    if (!words) failRead();
    const int64_t count = g.particleCount;
    for (int64_t k = 0; k < count; ++k)
        for (int j = 0; j < w; ++j) words[k * w + j] = scratch.data[j * count + k];
}

// Every group holds its own words of each channel, decoded or copied: a
// block that many groups and channels point into is held once for each, so
// each is charged.
void storeChannels(UlvReader& r, const Section& s, PGroup& g, const int32_t offsets[32])
{
    for (int c = 0; c < 32; ++c) {
        if (offsets[c] == kAbsentChannel) continue;
        r.spendDecodeBudget(particleDecodeBytes(c, g.particleCount));
        if (s.compressed) {
            decodeCompressedChannel(r, s, g, c, offsets[c]);
        } else if (!g.setChannelBytes(c, s.block.data + offsets[c], -1)) {
            failRead();
        }
    }
}

// Bounds of the group's positions merged into the frame's particle bounds.
void boundGroup(UlvReader& r, PGroup& g)
{
    // Without positions no particle is scanned: the bounds stay as they are.
    if (!g.hasChannel(kParticlePosition)) return;
    // The scan reads every particle's position and may decompress positions
    // that an earlier chunk stored for this group: its cost follows the
    // count, which is therefore charged like decoded data.
    r.spendDecodeBudget(static_cast<int64_t>(g.particleCount) * wordsPerParticle(kParticlePosition) * 4);
    TarvelFrameData& f = r.frame;
    if (!f.boundsJob) f.boundsJob = new MTComputeParticlesBbox();
    f.boundsJob->scanGroup(&g, g.particleCount, f.particleBoundsMin, f.particleBoundsMax);
}

// Group tag 2: the IDs, first value then differences, in the symbol code.
void readIds(UlvReader& r, PGroup& g)
{
    const int32_t size = r.readInt32("16\n");
    if (r.headerOnly) {
        r.skip(size, "x162\n");
        return;
    }
    TRXUtils::TrxArray<uint8_t, int> coded;
    r.readArray(coded, size, "x161\n");

    const int64_t count = g.particleCount;
    r.spendDecodeBudget(count * 8);
    auto* ids = static_cast<uint64_t*>(g.allocateChannelBytes(kParticleId));
    if (!ids) failRead();
    if (count == 0) return;
    TRXUtils::SymbolCoder coder;
    if (!TRXUtils::InitDecoder(coder, coded.data, size, false, 2 * count)) failRead();
    bool ascending = true;
    for (int64_t k = 0; k < count; ++k) {
        const uint32_t low = static_cast<uint32_t>(TRXUtils::decodeSymbol(coder));
        const uint32_t high = static_cast<uint32_t>(TRXUtils::decodeSymbol(coder));
        uint64_t v = uint64_t{high} << 32 | low;
        if (k > 0) {
            if (static_cast<int64_t>(v) < 0) ascending = false;
            v += ids[k - 1];
        }
        ids[k] = v;
    }
    if (coder.overrun) failRead();
    if (!ascending) {
        r.spendDecodeBudget(count * 4);
        if (!g.buildIdOrder()) failRead();
    }
}

void readGroupTags(UlvReader& r, PGroup& g)
{
    for (;;) {
        const int32_t tag = r.readInt32("14\n");
        switch (tag) {
        case kGroupEnd: return;
        case kGroupFlags: g.flags = r.readInt32("15\n"); break;
        case kGroupIds: readIds(r, g); break;
        case kGroupValue: r.readBytes(g.storedValue, sizeof g.storedValue, "18\n"); break;
        default: failRead("19\n");
        }
    }
}

void readGroup(UlvReader& r, Section& s, PGroup& g)
{
    g.frame = &r.frame;
    r.readString(g.name);
    r.setParticleCount(g, r.readNonNegative("12\n"));
    int32_t offsets[32];
    for (int32_t& o : offsets) o = r.readInt32("13\n");
    for (int c = 0; c < 32; ++c)
        checkOffset(s, offsets[c], static_cast<int64_t>(g.particleCount) * wordsPerParticle(c));
    if (s.decode) storeChannels(r, s, g, offsets);
    if (!r.boundsKnown) boundGroup(r, g);
    readGroupTags(r, g);
}

} // namespace

void readUlvParticleSection(UlvReader& r, bool compressed)
{
    Section s{compressed, !r.headerOnly || !r.boundsKnown, 0, {}};
    s.nFloats = r.readInt32("9\n");
    if (s.nFloats < 0 || s.nFloats >= kMaxBlockFloats) failRead();
    const int64_t blockBytes = static_cast<int64_t>(s.nFloats) * 4;
    if (s.decode) {
        r.readArray(s.block, s.nFloats, compressed ? "13\n" : "x91\n");
    } else {
        r.seekPast(blockBytes);
    }
    const int32_t nGroups = r.readGroupCount(kMinGroupBytes, "11\n");
    r.sizeGroups(nGroups);
    for (int32_t i = 0; i < nGroups; ++i) readGroup(r, s, r.frame.particleGroups[i]);
    r.boundsKnown = true;
}

} // namespace TarvelFrame
