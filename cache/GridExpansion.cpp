// SPDX-License-Identifier: Apache-2.0
/// @file cache/GridExpansion.cpp
/// @brief Lazy decoding of grid channels, the derived Speed channel and the
///        colour channels produced from the packed colour.
///
/// Grid record (32-bit little-endian words): channel, size (payload words,
/// at least 1), payload. A payload of any channel but 18 is a compressed
/// float stream of nx * ny * nz floats; the payload of channel 18 is an int64
/// byte count and a zlib stream that inflates to one 0x00RRGGBB word per
/// voxel.
#include "cache/TarvelFrameData.h"

#include "cache/FloatBits.h"
#include "cache/Inflate.h"
#include "cache/PackedColour.h"
#include "cache/SpeedFromVelocityJob.h"
#include "core/Alloc.h"
#include "core/Log.h"
#include "threads/ScopedEnter.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

template <class Decoder>
Decoder* decoderOf(Decoder*& slot)
{
    if (!slot) KUtils::newObject(slot);
    return slot;
}

// One grid record's stream into out (room for n + 4 floats) with the frame's
// decoder, null when it could not be made.
template <class Decoder>
DecodeOutcome decodeStream(Decoder* decoder, const int32_t* payload, int64_t payloadBytes, int64_t n,
                           float* out)
{
    if (!decoder) return DecodeOutcome::NoMemory;
    int64_t written = 0;
    if (decoder->decompress(payload, payloadBytes, out, n + 4, false, &written) == 0) {
        return decoder->ranOutOfMemory() ? DecodeOutcome::NoMemory : DecodeOutcome::BadData;
    }
    // A stream that ends before the last voxel leaves values unset.
    return written >= n ? DecodeOutcome::Decoded : DecodeOutcome::BadData;
}

struct DestroyGrid {
    void operator()(GridHolder* grid) const { ChannelSlot::destroyGrid(grid); }
};

// A grid of no slot: written while no other thread can see it, then
// published whole, or freed.
using UnpublishedGrid = std::unique_ptr<GridHolder, DestroyGrid>;

} // namespace

MTBuildScalarSpeedFromVelocity::MTBuildScalarSpeedFromVelocity(TarvelFrameData* frame_,
                                                               float* speed_)
    : TrxParallel(nullptr, TRXUtils::JobThreads::PerPass), frame(frame_), speed(speed_)
{
}

MTBuildScalarSpeedFromVelocity::~MTBuildScalarSpeedFromVelocity() = default;

const char* MTBuildScalarSpeedFromVelocity::name() { return "MTBuildScalarSpeedFromVelocity"; }

void MTBuildScalarSpeedFromVelocity::processJob(TRXUtils::Job* job)
{
    const float* vx = frame->channels[kGridVelocityX].holder->values.data;
    const float* vy = frame->channels[kGridVelocityY].holder->values.data;
    const float* vz = frame->channels[kGridVelocityZ].holder->values.data;
    for (int64_t i = job->rangeStart; i < job->rangeEnd; ++i) {
        const float xx = vx[i] * vx[i];
        const float yy = vy[i] * vy[i];
        const float zz = vz[i] * vz[i];
        const float sum = (yy + xx) + zz;
        speed[i] = std::sqrt(sum);
    }
}

int64_t TarvelFrameData::voxelCount() const
{
    return static_cast<int64_t>(resolution[0]) * resolution[1] * resolution[2];
}

const int32_t* TarvelFrameData::findGridRecord(int channel, int32_t& payloadWords) const
{
    if (!gridBlob) return nullptr;
    for (int64_t s = 0; s < static_cast<int64_t>(gridBlobInts) - 1;) {
        const int32_t size = gridBlob[s + 1];
        if (size < 1 || s + 2 + size > gridBlobInts) break;
        if (gridBlob[s] == channel) {
            payloadWords = size;
            return gridBlob + s + 2;
        }
        s += static_cast<int64_t>(size) + 2;
    }
    return nullptr;
}

DecodeOutcome TarvelFrameData::decodeGridRecord(int channel, const int32_t* payload,
                                                int32_t payloadWords, int64_t n, float* out)
{
    const int64_t payloadBytes = static_cast<int64_t>(payloadWords) * 4;
    if (channel != kGridPackedColor) {
        // Files of version 5 on store one-dimensional streams; older files,
        // and frames of unknown version, three-dimensional blocks.
        const bool oneDimensional = fileVersion >= 5 && fileVersion < INT_MAX;
        return oneDimensional ? decodeStream(decoderOf(gridDecoder1), payload, payloadBytes, n, out)
                              : decodeStream(decoderOf(gridDecoder3), payload, payloadBytes, n, out);
    }
    if (payloadBytes < 8) return DecodeOutcome::BadData;
    int64_t compressedBytes;
    std::memcpy(&compressedBytes, payload, sizeof compressedBytes);
    if (compressedBytes < 0 || compressedBytes > payloadBytes - 8) return DecodeOutcome::BadData;
    return inflateExactly(reinterpret_cast<const char*>(payload) + 8, compressedBytes, out, n * 4);
}

void TarvelFrameData::deriveSpeed(int64_t n)
{
    for (int c = kGridVelocityX; c <= kGridVelocityZ; ++c) {
        if (!expandChannel(c)->present.load(std::memory_order_relaxed)) return;
    }
    UnpublishedGrid speed(ChannelSlot::makeGrid(resolution, 0));
    if (!speed) return;  // a later request asks for the storage again
    MTBuildScalarSpeedFromVelocity job(this, speed->values.data);
    // Jobs that cannot be made fail this request; a later one derives it.
    if (!job.setupAndSplit(-1, nullptr, nullptr, n, MTBuildScalarSpeedFromVelocity::kMinVoxelsPerThread)) return;
    job.run(0, nullptr);
    channels[kGridSpeed].publishGrid(speed.release());
}

namespace {

// Calls visit(i, rgb) with the colour values of each voxel i < n in turn, as
// the packed 0x00RRGGBB words give them (byte 2, 1 and 0 times the float
// nearest to 1/255; the top byte is ignored), until visit returns false.
// @return true when every voxel was visited.
template <class Visit>
bool forEachUnpackedVoxel(const char* words, int64_t n, Visit visit)
{
    const float k = floatFromBits(kColourScaleBits);
    for (int64_t i = 0; i < n; ++i) {
        uint32_t w;
        std::memcpy(&w, words + i * 4, sizeof w);
        const float rgb[3] = {static_cast<float>((w >> 16) & 255u) * k,
                              static_cast<float>((w >> 8) & 255u) * k,
                              static_cast<float>(w & 255u) * k};
        if (!visit(i, rgb)) return false;
    }
    return true;
}

// True when the three slots are present grids of this resolution whose first
// n values are, bit for bit, what the packed words unpack into.
bool holdsUnpackedColours(const ChannelSlot colour[3], const char* words, int64_t n,
                          const int resolution[3])
{
    const float* values[3];
    for (int c = 0; c < 3; ++c) {
        const GridHolder* holder = colour[c].holder;
        if (!colour[c].present.load(std::memory_order_relaxed) || !holder ||
            !holder->values.data || holder->values.count < n || holder->nx != resolution[0] ||
            holder->ny != resolution[1] || holder->nz != resolution[2]) {
            return false;
        }
        values[c] = holder->values.data;
    }
    return forEachUnpackedVoxel(words, n, [&](int64_t i, const float rgb[3]) {
        for (int c = 0; c < 3; ++c) {
            if (std::memcmp(&values[c][i], &rgb[c], sizeof(float)) != 0) return false;
        }
        return true;
    });
}

} // namespace

bool unpackColourChannels(ChannelSlot colour[3], const void* packed, int64_t n,
                          const int resolution[3], TRXUtils::TrxArray<GridHolder*, int>& retired)
{
    const char* words = static_cast<const char*>(packed);
    // Making them again would give the same values: keep the grids, so that
    // repeated requests for the packed colour neither grow the retired
    // holders nor move the pointers handed out.
    if (holdsUnpackedColours(colour, words, n, resolution)) return true;
    UnpublishedGrid made[3];
    for (UnpublishedGrid& grid : made) {
        grid.reset(ChannelSlot::makeGrid(resolution, 0));
        if (!grid) return false;
    }
    // Room to retire the three grids replaced, had before any is replaced:
    // a grid that readers may hold is never freed.
    const int kept = retired.count;
    if (!retired.SetSize(kept + 3)) return false;
    retired.SetSize(kept);

    float* red = made[0]->values.data;
    float* green = made[1]->values.data;
    float* blue = made[2]->values.data;
    forEachUnpackedVoxel(words, n, [&](int64_t i, const float rgb[3]) {
        red[i] = rgb[0];
        green[i] = rgb[1];
        blue[i] = rgb[2];
        return true;
    });
    for (int c = 0; c < 3; ++c) {
        GridHolder* old = colour[c].detachGrid();
        if (old && old->values.data) {
            retired.Append(old);  // within the room made above
        } else {
            ChannelSlot::destroyGrid(old);  // nothing handed out can point into it
        }
        colour[c].publishGrid(made[c].release());
    }
    return true;
}

bool TarvelFrameData::expandRecord(int channel, int64_t n)
{
    const uint32_t bit = 1u << channel;
    if (failedGrids & bit) return true;
    int32_t payloadWords = 0;
    const int32_t* payload = findGridRecord(channel, payloadWords);
    if (!payload) return true;
    // Storage that cannot be had, the grid's or the decode's, fails this
    // request only; a record that does not decode fails every request.
    UnpublishedGrid grid(ChannelSlot::makeGrid(resolution, 4));
    if (!grid) return false;
    switch (decodeGridRecord(channel, payload, payloadWords, n, grid->values.data)) {
    case DecodeOutcome::Decoded:
        break;
    case DecodeOutcome::NoMemory:
        return false;
    case DecodeOutcome::BadData:
        KUtils::logPrintf("Invalid cache file!!!\n");
        failedGrids |= bit;
        return true;
    }
    if (channel != kGridPackedColor) {
        channels[channel].publishGrid(grid.release());
        return true;
    }
    // The packed colour is never published itself, only the colours made
    // from it (when they cannot be allocated, a later request decodes it
    // again).
    return unpackColourChannels(&channels[kGridColorR], grid->values.data, n, resolution, retiredHolders);
}

ChannelSlot* TarvelFrameData::expandChannel(int channel)
{
    ChannelSlot& slot = channels[channel];
    if (slot.present.load(std::memory_order_acquire)) return &slot;
    // A stored record that could not be decoded for want of memory is asked
    // for again later; what stands in for a failed or absent one (a derived
    // speed, colours from the packed colour) is not made in its place.
    bool standIn = true;
    {
        KUtils::ScopedEnter<RecursiveSpinLock> hold(expandLock);
        if (!slot.present.load(std::memory_order_relaxed)) {
            const int64_t n = voxelCount();
            standIn = expandRecord(channel, n);
            if (channel == kGridSpeed && standIn && !slot.present.load(std::memory_order_relaxed)) {
                deriveSpeed(n);
            }
        }
    }

    if (channel >= kGridColorR && channel <= kGridColorB && standIn &&
        !slot.present.load(std::memory_order_acquire)) {
        expandChannel(kGridPackedColor);
    }
    return &slot;
}
