// SPDX-License-Identifier: Apache-2.0
/// @file cache/UlvChunks.cpp
/// @brief The chunk list of a cache file: particle directory, info text,
///        compressed particle channels, channel ranges and channel values.
///
/// The known chunks are parsed field by field; their size fields are read
/// but neither trusted nor used. Unknown chunks, and chunk 1002 when only the
/// header is read, are skipped by a size that must lie inside the file, so
/// the list always moves forward.
#include "cache/ParticleChannelTable.h"
#include "cache/SGCompressor.h"
#include "cache/TarvelFrameData.h"
#include "cache/UlvReader.h"

namespace TarvelFrame {

namespace {

constexpr int32_t kChunkListEnd = 9999999;
constexpr const char* kChunkIdMessage = "Failed reading chunk id!\n";
constexpr int32_t kChunkParticleDirectory = 1000;
constexpr int32_t kChunkInfoText = 1001;
constexpr int32_t kChunkCompressedParticles = 1002;
constexpr int32_t kChunkChannelRanges = 1003;
constexpr int32_t kChunkChannelValues = 1004;
// The list of a file up to this version ends after the particle directory.
constexpr int32_t kLastVersionEndingAtDirectory = 2;
// Smallest records, for checking counts against the bytes left.
constexpr int64_t kDirectoryEntryBytes = 16;      // name length, count, mask, flags
constexpr int64_t kCompressedGroupBytes = 24;     // name length, flags, count, 8 bytes, channels
constexpr int64_t kCompressedChannelBytes = 12;   // channel, method, size
constexpr int64_t kChannelEntryBytes = 12;        // channel and 8 bytes
// The methods of a particle channel stored as a compressed float stream.
constexpr int32_t kStreamMethod = 2;
constexpr int32_t kComponentMajorStreamMethod = 3;

bool isChannel(int32_t c) { return c >= 0 && c <= 31; }

void readDirectory(UlvReader& r)
{
    TarvelFrameData& f = r.frame;
    const int32_t n = r.readGroupCount(kDirectoryEntryBytes, nullptr);
    r.sizeGroups(n);
    for (int32_t i = 0; i < n; ++i) {
        TarvelFrameData::PGroup& g = f.particleGroups[i];
        r.readString(g.name);
        r.setParticleCount(g, r.readNonNegative(nullptr));
        g.channelMask = r.readInt32(nullptr);
        g.flags = r.readInt32(nullptr);
    }
    for (float& v : f.particleBoundsMin) v = r.readFloat(nullptr);
    for (float& v : f.particleBoundsMax) v = r.readFloat(nullptr);
    r.boundsKnown = true;
    uint8_t ignored[4];
    r.readBytes(ignored, sizeof ignored, kChunkIdMessage);
}

// One channel record of chunk 1002 into group g; a channel outside 0 to 31
// is read past.
void readCompressedChannel(UlvReader& r, TarvelFrameData::PGroup& g)
{
    const int32_t channel = r.readInt32(nullptr);
    const int32_t method = r.readInt32(nullptr);
    const int32_t size = r.readInt32(nullptr);
    if (!isChannel(channel)) {
        r.seekPast(size);
        return;
    }
    // A host's request decodes the channel: charged now, as the same data in
    // a particle section is when it is read.
    r.spendDecodeBudget(particleDecodeBytes(channel, g.particleCount));
    PGroupChannel& ch = g.channels[channel];
    ch.method = method;
    r.readArray(ch.compressed, size, "Failed to load compressed particle data!\n");
    if (method == kStreamMethod || method == kComponentMajorStreamMethod) {
        // So is what its zone count makes that decode size.
        r.spendDecodeBudget(TRXUtils::SGCompressor<1>::decodeOverheadBytes(ch.compressed.data, ch.compressed.count));
    }
    if (g.hasChannel(channel)) g.channelMask |= static_cast<int32_t>(1u << channel);
}

// Chunk 1002, read whole (header-only reads skip it by its size).
void readCompressedParticles(UlvReader& r)
{
    TarvelFrameData& f = r.frame;
    const int32_t n = r.readGroupCount(kCompressedGroupBytes, nullptr);
    f.particleGroups.SetSize(0);
    r.sizeGroups(n);
    for (int32_t i = 0; i < n; ++i) {
        TarvelFrameData::PGroup& g = f.particleGroups[i];
        g.frame = &f;
        r.readString(g.name);
        g.flags = r.readInt32(nullptr);
        r.setParticleCount(g, r.readNonNegative(nullptr));
        r.readBytes(g.storedValue, sizeof g.storedValue, nullptr);
        g.channelMask = 0;
        const int32_t channels = r.readCount(kCompressedChannelBytes, nullptr);
        for (int32_t k = 0; k < channels; ++k) readCompressedChannel(r, g);
    }
}

void readChannelRanges(UlvReader& r)
{
    const int32_t n = r.readCount(kChannelEntryBytes, nullptr);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t c = r.readInt32(nullptr);
        const float lo = r.readFloat(nullptr);
        const float hi = r.readFloat(nullptr);
        if (!isChannel(c)) continue;
        r.frame.channels[c].minValue = lo;
        r.frame.channels[c].maxValue = hi;
    }
}

void readChannelValues(UlvReader& r)
{
    const int32_t n = r.readCount(kChannelEntryBytes, nullptr);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t c = r.readInt32(nullptr);
        const int64_t v = r.readInt64(nullptr);
        if (isChannel(c)) r.frame.channelValues[c] = v;
    }
}

} // namespace

void readUlvChunks(UlvReader& r, int64_t dataOffset)
{
    // Past the 4 bytes at the data offset there must be room for an id; an
    // offset beyond that fails as the read of the first id would.
    if (dataOffset < 0) failRead();
    if (dataOffset > r.fileSize - 8) failRead(kChunkIdMessage);
    seekChecked(r.file, dataOffset + 4, SEEK_SET, nullptr);
    const bool wideSizes = r.version > 3;
    for (;;) {
        const int32_t id = r.readInt32(kChunkIdMessage);
        if (id == kChunkListEnd) return;
        const int64_t size = wideSizes ? r.readInt64("Failed reading chunk size!\n")
                                       : r.readInt32("Failed reading chunk size!\n");
        switch (id) {
        case kChunkParticleDirectory:
            readDirectory(r);
            if (r.version <= kLastVersionEndingAtDirectory) return;
            break;
        case kChunkInfoText: r.readString(r.frame.infoText); break;
        case kChunkCompressedParticles:
            if (r.headerOnly) {
                r.seekPast(size);
            } else {
                readCompressedParticles(r);
            }
            break;
        case kChunkChannelRanges: readChannelRanges(r); break;
        case kChunkChannelValues: readChannelValues(r); break;
        default: r.seekPast(size); break;
        }
    }
}

} // namespace TarvelFrame
