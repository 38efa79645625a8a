// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/FrameBuilder.h
/// @brief Builders of frames, grid blobs and particle channels for tests.
#pragma once

#include "cache/TarvelFrameData.h"
#include "tests/support/StreamWriter.h"

#include <cstdint>
#include <vector>

namespace trxtest {

/// One grid record: the channel and its payload (padded to whole words).
struct GridRecord {
    int channel;
    Bytes payload;
};

/// A zlib stream of the bytes (zlib's compress).
Bytes zlibCompress(const void* data, size_t size);

/// The payload of a packed colour record: int64 byte count, zlib stream of
/// the words.
Bytes packedColourPayload(const std::vector<uint32_t>& words);

/// Grid records as the cache file stores them: {channel, words, payload}.
std::vector<int32_t> gridBlob(const std::vector<GridRecord>& records);

/// A compressed float stream of raw zones (exact values) for the grid
/// decoder of file version 5 and later.
Bytes rawGridStream(const std::vector<float>& values);

/// A compressed float stream of raw blocks for the decoder of files before
/// version 5 (nx x ny x nz, cut into slabs of one plane).
Bytes rawBlockStream(const std::vector<float>& values, int nx, int ny, int nz);

/// Gives the frame a resolution, a file version and a copy of the blob
/// (replacing any), and sets the mask bits of the records' channels.
void loadGridBlob(TarvelFrameData& frame, int nx, int ny, int nz, int fileVersion,
                  const std::vector<int32_t>& blob);

/// Puts values into the channel's slot as an import would (present, mask
/// bit set). The frame's resolution must already be set.
void putGrid(TarvelFrameData& frame, int channel, const std::vector<float>& values);

/// Sizes the frame's groups to `count` default groups belonging to the frame.
void makeGroups(TarvelFrameData& frame, int count);

/// Stores a channel's bytes as the reader does (method and stored bytes).
void storeChannel(PGroup& group, int channel, int method, const Bytes& stored);

/// Bit planes (method 4 layout) of n particles of w words each, particle-major.
std::vector<uint32_t> bitPlanes(const std::vector<uint32_t>& words, int n, int w);

/// The bytes of a vector of plain values.
template <class T>
Bytes bytesOf(const std::vector<T>& values)
{
    const auto* p = reinterpret_cast<const uint8_t*>(values.data());
    return Bytes(p, p + values.size() * sizeof(T));
}

} // namespace trxtest
