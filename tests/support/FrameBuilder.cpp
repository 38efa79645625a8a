// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/FrameBuilder.cpp
/// @brief Builders of frames, grid blobs and particle channels for tests.
#include "tests/support/FrameBuilder.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace trxtest {

Bytes zlibCompress(const void* data, size_t size)
{
    // compressBound gives the largest size compress can need, so the buffer cannot be too small,
    // and the resize below trims it to the actual length.
    uLongf length = compressBound(static_cast<uLong>(size));
    Bytes out(length);
    if (compress(out.data(), &length, static_cast<const Bytef*>(data), static_cast<uLong>(size)) !=
        Z_OK) {
        throw std::runtime_error("zlib compress failed");
    }
    out.resize(length);
    return out;
}

Bytes packedColourPayload(const std::vector<uint32_t>& words)
{
    const Bytes stream = zlibCompress(words.data(), words.size() * 4);
    const uint64_t length = stream.size();
    ByteWriter payload;
    // The 64-bit stream length is written as two u32s, low half first: a stream of 300 bytes gives
    // 300 and then 0.
    payload.u32(static_cast<uint32_t>(length)).u32(static_cast<uint32_t>(length >> 32)).bytes(stream);
    return payload.data();
}

std::vector<int32_t> gridBlob(const std::vector<GridRecord>& records)
{
    std::vector<int32_t> blob;
    for (const GridRecord& r : records) {
        // The payload is rounded up to whole words: 5 bytes take 2 words, and the 3 bytes after
        // the payload stay zero from the resize.
        const size_t words = (r.payload.size() + 3) / 4;
        blob.push_back(r.channel);
        blob.push_back(static_cast<int32_t>(words));
        const size_t at = blob.size();
        blob.resize(at + words, 0);
        // memcpy is skipped for an empty payload, whose data() may be null.
        if (!r.payload.empty()) std::memcpy(blob.data() + at, r.payload.data(), r.payload.size());
    }
    return blob;
}

Bytes rawGridStream(const std::vector<float>& values)
{
    ZoneParams raw;
    raw.bits = 20;
    return writeStream(values.data(), static_cast<int64_t>(values.size()), 64, raw);
}

Bytes rawBlockStream(const std::vector<float>& values, int nx, int ny, int nz)
{
    ZoneParams raw;
    raw.bits = 20;
    return writeBlockStream(values.data(), nx, ny, nz, 1, raw);
}

void loadGridBlob(TarvelFrameData& frame, int nx, int ny, int nz, int fileVersion,
                  const std::vector<int32_t>& blob)
{
    frame.resolution[0] = nx;
    frame.resolution[1] = ny;
    frame.resolution[2] = nz;
    frame.fileVersion = fileVersion;
    // The frame owns its blob through new[], so the earlier blob is freed before it is replaced.
    delete[] frame.gridBlob;
    frame.gridBlob = new int32_t[blob.size() + 1];
    std::copy(blob.begin(), blob.end(), frame.gridBlob);
    frame.gridBlobInts = static_cast<int32_t>(blob.size());
    frame.failedGrids = 0;  // the failures were of the blob replaced
    // Each record takes its two header ints plus its word count: in {2,3,a,b,c,4,1,d} the records
    // start at 0 and 5. A count below 1 stops the walk, so a bad record cannot stall it, and only
    // the channel's low 5 bits pick the mask bit.
    for (size_t s = 0; s + 1 < blob.size(); s += static_cast<size_t>(blob[s + 1]) + 2) {
        if (blob[s + 1] < 1) break;
        frame.channelMask |= 1u << (blob[s] & 31);
    }
}

void putGrid(TarvelFrameData& frame, int channel, const std::vector<float>& values)
{
    ChannelSlot& slot = frame.channels[channel];
    // The slot is sized from frame.resolution; values are copied for their whole length, so they
    // must not outnumber the grid's voxels.
    if (!slot.allocateGrid(frame.resolution, 0)) throw std::runtime_error("grid allocation failed");
    std::copy(values.begin(), values.end(), slot.holder->values.data);
    frame.channelMask |= 1u << channel;
}

void makeGroups(TarvelFrameData& frame, int count)
{
    if (!frame.particleGroups.SetSize(count, nullptr, true)) throw std::runtime_error("groups");
    for (PGroup& group : frame.particleGroups) group.frame = &frame;
}

void storeChannel(PGroup& group, int channel, int method, const Bytes& stored)
{
    PGroupChannel& ch = group.channels[channel];
    ch.method = method;
    // The stored bytes are cleared first, so a second call replaces the channel's bytes and does
    // not add to them.
    ch.compressed.SetSize(0);
    ch.compressed.Append(reinterpret_cast<const char*>(stored.data()),
                         static_cast<int64_t>(stored.size()), true);
    group.channelMask |= 1 << channel;
}

std::vector<uint32_t> bitPlanes(const std::vector<uint32_t>& words, int n, int w)
{
    // One bit per particle, rounded up to whole words: 33 particles need 2 words a plane.
    const int planeWords = (n + 31) / 32;
    std::vector<uint32_t> planes(static_cast<size_t>(w) * 32 * planeWords, 0);
    for (int p = 0; p < n; ++p) {
        for (int k = 0; k < w; ++k) {
            const uint32_t word = words[static_cast<size_t>(p) * w + k];
            for (int b = 0; b < 32; ++b) {
                if (word & (1u << b)) {
                    // Bit b of word k of particle p goes to plane k*32+b, in word p/32 at bit
                    // p%32: for p=33, k=0 and b=1, that is plane 1, word 1, bit 1.
                    planes[static_cast<size_t>(k * 32 + b) * planeWords + p / 32] |= 1u << (p % 32);
                }
            }
        }
    }
    return planes;
}

} // namespace trxtest
