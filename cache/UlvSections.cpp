// SPDX-License-Identifier: Apache-2.0
/// @file cache/UlvSections.cpp
/// @brief The tagged header sections of a cache file: channel mask,
///        transform, grid records, frame number and the kept header values.
#include "cache/TarvelFrameData.h"
#include "cache/UlvReader.h"
#include "core/Alloc.h"
#include "core/Log.h"

#include <algorithm>
#include <cstring>

namespace TarvelFrame {

namespace {

constexpr char kHeaderMagic[4] = {'U', 'L', 'V', 'O'};
constexpr int32_t kFirstTag = 1;
constexpr int32_t kLastTag = 13;
// Where the kept header values lie in the settings block.
constexpr size_t kSettingsTag8 = 8;     // tag 8 (as a double) and tag 10's first 8 bytes
constexpr size_t kSettingsTag10b = 16;  // tag 10's second 8 bytes
constexpr size_t kSettingsTag9 = 348;   // tag 9's first 4 bytes
constexpr size_t kSettingsTag11 = 384;  // tag 11's last 8 bytes

void readFloats(UlvReader& r, float* out, int n, const char* message)
{
    for (int i = 0; i < n; ++i) out[i] = r.readFloat(message);
}

void readSettings(UlvReader& r, size_t at, size_t n, const char* message)
{
    r.readBytes(r.frame.settingsBlock + at, n, message);
}

// Tag 3: resolution and the grid records.
void readGrid(UlvReader& r)
{
    TarvelFrameData& f = r.frame;
    int32_t res[3];
    for (int32_t& v : res) v = r.readInt32("3\n");
    // The voxel count and its bytes (4 slack floats included) must fit in
    // 64 bits: the expansion allocates and indexes with them.
    int64_t bytes = 4;
    for (int32_t v : res) {
        if (v < 0 || __builtin_mul_overflow(bytes, static_cast<int64_t>(v), &bytes)) failRead();
    }
    const int32_t words = r.readInt32("4\n");
    if (words < 0) {
        KUtils::debugPrintf("TarvelFrameData::ImportUlv bad comprDataSzInts!");
        failRead();
    }
    const int64_t blobBytes = static_cast<int64_t>(words) * 4;
    std::memcpy(f.resolution, res, sizeof res);
    if (r.headerOnly) {
        r.seekPast(blobBytes);
        return;
    }
    r.require(blobBytes, "x41\n");
    int32_t* blob = nullptr;
    if (!KUtils::newArray(blob, static_cast<size_t>(words))) failRead();
    delete[] f.gridBlob;
    f.gridBlob = blob;
    f.gridBlobInts = words;
    r.readBytes(blob, static_cast<size_t>(blobBytes), "x41\n");
}

// Tag 12: the first 392 bytes go to the settings block, the rest is skipped.
void readSettingsBlock(UlvReader& r)
{
    const int32_t size = r.readInt32("12\n");
    if (size < 0) failRead();
    const size_t kept = std::min<size_t>(static_cast<size_t>(size), sizeof r.frame.settingsBlock);
    readSettings(r, 0, kept, "12\n");
    r.skip(size - static_cast<int64_t>(kept), "x121\n");
}

void readSection(UlvReader& r, int32_t tag)
{
    TarvelFrameData& f = r.frame;
    switch (tag) {
    case 1: {
        const uint32_t mask = static_cast<uint32_t>(r.readInt32("1\n"));
        f.channelMask = mask;
        f.flags = (f.flags & ~1) | static_cast<int32_t>(mask >> 31);
        break;
    }
    case 2: readFloats(r, f.transform, 12, "2\n"); break;
    case 3: readGrid(r); break;
    case 4: f.frameNumber = r.readInt32("4\n"); break;
    case 5: f.tag5Value = r.readFloat("7\n"); break;
    case 6: readFloats(r, f.headerMatrices[0], 12, "6\n"); break;
    case 7: readUlvParticleSection(r, false); break;
    case 8: {
        const double wide = r.readFloat("20\n");
        std::memcpy(f.settingsBlock + kSettingsTag8, &wide, sizeof wide);
        break;
    }
    case 9:
        readSettings(r, kSettingsTag9, 4, "21\n");
        f.tag9Value = r.readFloat("22\n");
        break;
    case 10:
        readSettings(r, kSettingsTag8, 8, "24\n");
        readSettings(r, kSettingsTag10b, 8, "25\n");
        break;
    case 11:
        for (float* m : f.headerMatrices) readFloats(r, m, 12, "11\n");
        readSettings(r, kSettingsTag11, 8, "x111\n");
        break;
    case 12: readSettingsBlock(r); break;
    case 13: readUlvParticleSection(r, true); break;
    default: break;
    }
}

} // namespace

void readUlvHeader(UlvReader& r)
{
    seekChecked(r.file, 0, SEEK_SET, nullptr);
    char magic[4];
    r.readBytes(magic, sizeof magic, nullptr);
    if (std::memcmp(magic, kHeaderMagic, sizeof magic) != 0) failRead("no hdr\n");
    for (;;) {
        const int32_t tag = r.readInt32("0\n");
        if (tag < kFirstTag || tag > kLastTag) return;
        readSection(r, tag);
    }
}

} // namespace TarvelFrame
