// SPDX-License-Identifier: Apache-2.0
// Memory that runs out during a decode is not a broken file: under a ceiling
// on the storage the allocation hook serves, each place a decode sizes
// something fails the request, and once the ceiling is lifted the same frame
// gives the values it gives when nothing is refused, without anything marked
// failed or called invalid. A decode that asks for more than its bytes allow
// stays failed.
#include "cache/ParticleChannelTable.h"
#include "cache/TarvelFrameData.h"
#include "core/Alloc.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/LogFileCapture.h"
#include "tests/support/StreamWriter.h"
#include "tests/support/TestThreadManager.h"
#include "threads/ThreadCount.h"
#include "threads/ThreadManagerRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using trxtest::Bytes;

constexpr int kSide = 64;
constexpr int64_t kVoxels = int64_t{kSide} * kSide * kSide;
constexpr uint64_t kGridBytes = (kVoxels + 4) * 4;          // a decoded grid channel's storage
constexpr uint64_t kDecoderBytes = sizeof(TRXUtils::SGCompressor<1>);
constexpr uint64_t kSmallRecords = 1024;                    // work-array slots and the like
constexpr int kParticles = 16384;
constexpr uint64_t kPositionBytes = uint64_t{kParticles} * 12;  // a decoded position channel

// Slow waves with a little noise, quantised at 16 bits with one difference
// pass: coded zones of the tree form with hundreds of symbols, as a
// simulator's channels are.
std::vector<float> fieldValues(size_t count, uint32_t seed)
{
    std::vector<float> values = trxtest::smoothValues(count, seed);
    const std::vector<float> noise = trxtest::noiseValues(count, seed + 100);
    for (size_t i = 0; i < count; ++i) values[i] += 0.02f * noise[i];
    return values;
}

trxtest::ZoneParams codedParams()
{
    trxtest::ZoneParams params;
    params.bits = 16;
    params.passes = 1;
    return params;
}

// A stream of the field in zones of zoneFloats (one zone: a single-zone stream).
Bytes codedStream(const std::vector<float>& values, int zoneFloats)
{
    const int64_t count = static_cast<int64_t>(values.size());
    if (zoneFloats >= count) return trxtest::writeZone(values.data(), static_cast<int>(count), codedParams());
    return trxtest::writeStream(values.data(), count, zoneFloats, codedParams());
}

// The symbol-table size S of a single coded zone in the tree form (0 for
// another form): the 32 bits after the block's mode byte.
uint32_t symbolTableEntries(const Bytes& zone)
{
    if (trxtest::codedBlockMode(zone, 1) != 0) return 0;
    uint32_t entries;
    std::memcpy(&entries, zone.data() + trxtest::codedBlockOffset(1) + 1, sizeof entries);
    return entries;
}

void loadGrid(TarvelFrameData& frame, int channel, const Bytes& payload)
{
    trxtest::loadGridBlob(frame, kSide, kSide, kSide, 5, trxtest::gridBlob({{channel, payload}}));
}

// The channels' values one after another; empty when one of them is null.
std::vector<float> gridValues(TarvelFrameData& frame, std::initializer_list<int> channels)
{
    std::vector<float> values;
    for (int channel : channels) {
        const float* grid = frame.getChannel(channel);
        if (!grid) return {};
        values.insert(values.end(), grid, grid + kVoxels);
    }
    return values;
}

// Positions of kParticles particles, particle-major words.
const std::vector<float>& positions()
{
    static const std::vector<float> values = fieldValues(3 * size_t{kParticles}, 7);
    return values;
}

std::vector<uint32_t> positionWords()
{
    std::vector<uint32_t> words(positions().size());
    std::memcpy(words.data(), positions().data(), words.size() * 4);
    return words;
}

// The positions stored in a method, in one group of the frame.
void loadPositions(TarvelFrameData& frame, int method)
{
    Bytes stored;
    switch (method) {
    case 1:
        stored = trxtest::zlibCompress(positions().data(), kPositionBytes);
        break;
    case 2:
        stored = codedStream(positions(), 3 * kParticles);
        break;
    case 3: {
        std::vector<float> componentMajor(positions().size());
        for (int p = 0; p < kParticles; ++p) {
            for (int k = 0; k < 3; ++k) componentMajor[k * size_t{kParticles} + p] = positions()[3 * size_t(p) + k];
        }
        stored = codedStream(componentMajor, 3 * kParticles);
        break;
    }
    default: {
        const std::vector<uint32_t> planes = trxtest::bitPlanes(positionWords(), kParticles, 3);
        stored = trxtest::zlibCompress(planes.data(), planes.size() * 4);
        break;
    }
    }
    trxtest::makeGroups(frame, 1);
    PGroup& group = frame.particleGroups[0];
    group.particleCount = kParticles;
    trxtest::storeChannel(group, kParticlePosition, method, stored);
}

// Every particle's position; empty when one read fails.
std::vector<float> positionValues(TarvelFrameData& frame)
{
    PGroup& group = frame.particleGroups[0];
    std::vector<float> values(3 * size_t{kParticles});
    for (int p = 0; p < kParticles; ++p) {
        if (group.getParticleChannel(p, kParticlePosition, &values[3 * size_t(p)]) != 1) return {};
    }
    return values;
}

// Registers a manager for the scope (none for null).
class LentManager {
public:
    explicit LentManager(KUtils::ThreadManager* manager) : manager_(manager)
    {
        if (manager_) pushThreadManager(manager_);
    }
    ~LentManager()
    {
        if (manager_) popThreadManager();
    }
    LentManager(const LentManager&) = delete;
    LentManager& operator=(const LentManager&) = delete;

private:
    KUtils::ThreadManager* manager_;
};

} // namespace

// One row per place where a decode sizes something. The ceiling lets the
// request have what comes before that place (the grid or the particle words,
// the decoder, the records of a few bytes) and refuses the place itself.
TEST(OutOfMemoryDecode, RefusedDecodeGivesTheFramesValuesOnceMemoryIsBack)
{
    const std::vector<float> field = fieldValues(kVoxels, 3);
    const Bytes oneZone = codedStream(field, static_cast<int>(kVoxels));
    const Bytes smallZones = codedStream(field, 256);    // 1024 zones
    const Bytes poolZones = codedStream(field, 16384);   // 16 zones, a pass on the pool
    std::vector<uint32_t> packed(kVoxels);
    for (size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<uint32_t>(i * 2654435761u) & 0xffffffu;
    const Bytes packedColour = trxtest::packedColourPayload(packed);
    const uint32_t symbols = symbolTableEntries(oneZone);
    ASSERT_GT(symbols * sizeof(TRXUtils::SymbolEntry), kSmallRecords);  // the table passes the slack

    struct Row {
        const char* name;
        std::function<void(TarvelFrameData&)> load;
        std::function<std::vector<float>(TarvelFrameData&)> read;
        uint64_t ceiling;    // bytes served before the refusal
        bool pool;           // decoded on a lent pool
        const char* logged;  // the line that says memory ran out ("" for none)
    };
    const auto grid = [](int channel, const Bytes& payload) {
        return [channel, &payload](TarvelFrameData& frame) { loadGrid(frame, channel, payload); };
    };
    const auto readGrid = [](TarvelFrameData& frame) { return gridValues(frame, {2}); };
    const auto stored = [](int method) { return [method](TarvelFrameData& frame) { loadPositions(frame, method); }; };
    const Row rows[] = {
        {"a coded zone's work array", grid(2, oneZone), readGrid, kGridBytes + kDecoderBytes + kSmallRecords, false,
         "Can't allocate 0 MB for decompression"},
        {"a coded zone's symbol table", grid(2, oneZone), readGrid,
         kGridBytes + kDecoderBytes + kSmallRecords + kVoxels * 4, false, "Encode InitDecoder srt failed!\n"},
        {"a stream's zone tables", grid(2, smallZones), readGrid, kGridBytes + kDecoderBytes + kSmallRecords, false,
         ""},
        {"a pool thread's work array", grid(2, poolZones), readGrid, kGridBytes + kDecoderBytes + 16 * kSmallRecords,
         true, "Can't allocate 0 MB for decompression"},
        {"packed colour's inflate", grid(kGridPackedColor, packedColour),
         [](TarvelFrameData& frame) { return gridValues(frame, {kGridColorR, kGridColorG, kGridColorB}); },
         kGridBytes + kSmallRecords, false, "[ERROR] Decompressing Zip (-4)\n"},
        {"a particle channel's words", stored(2), positionValues, 0, false, ""},
        {"a particle channel's decoder", stored(2), positionValues, kPositionBytes + kDecoderBytes - 1, false, ""},
        {"a particle channel's coded zone", stored(2), positionValues, kPositionBytes + kDecoderBytes + kSmallRecords,
         false, "Can't allocate 0 MB for decompression"},
        {"a particle channel's component-major values", stored(3), positionValues, kPositionBytes + kSmallRecords,
         false, ""},
        {"a particle channel's bit planes", stored(4), positionValues, kPositionBytes + kSmallRecords, false, ""},
        {"a particle channel's inflate", stored(1), positionValues, kPositionBytes + kSmallRecords, false,
         "[ERROR] Decompressing Zip (-4)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<float> expected;
        {
            TarvelFrameData alone;
            row.load(alone);
            expected = row.read(alone);
            ASSERT_FALSE(expected.empty());
        }

        trxtest::TestThreadManager manager;
        LentManager lent(row.pool ? &manager : nullptr);
        trxtest::LogFileCapture log;
        TarvelFrameData frame;
        row.load(frame);
        {
            KUtils::ScopedAllocCount ceiling(row.ceiling);
            EXPECT_TRUE(row.read(frame).empty());
            EXPECT_GT(ceiling.counts().refused, 0);
        }
        // The pass goes to the pool wherever the default count allows two
        // threads or more.
        if (row.pool && KUtils::getDefaultThreadCount() > 1) {
            EXPECT_GT(manager.runCalls(), 0);
        }
        const std::string refused = log.text();
        EXPECT_NE(refused.find(row.logged), std::string::npos) << refused;
        EXPECT_EQ(row.read(frame), expected);
        EXPECT_EQ(frame.failedGrids, 0u);
        EXPECT_EQ(log.text().find("Invalid cache file"), std::string::npos) << log.text();
        EXPECT_EQ(log.text().find("Error decompressing particle channel"), std::string::npos) << log.text();
    }
}

// A record that asks for more than its bytes allow is the file's doing: it
// fails once, whatever memory there is, and is not decoded again.
TEST(OutOfMemoryDecode, DecodeBeyondItsBytesStaysFailed)
{
    const std::vector<float> field = fieldValues(kVoxels, 5);
    Bytes tooManySymbols = codedStream(field, static_cast<int>(kVoxels));
    ASSERT_GT(symbolTableEntries(tooManySymbols), 0u);
    // More table entries than the block has bits for.
    trxtest::patchI32(tooManySymbols, trxtest::codedBlockOffset(1) + 1, 0x3fffffff);
    Bytes countBeyondGrid = codedStream(field, static_cast<int>(kVoxels));
    trxtest::patchI32(countBeyondGrid, 3, static_cast<int32_t>(kVoxels + 5));  // the zone's count
    struct Case {
        const char* name;
        const Bytes& payload;
    };
    const Case cases[] = {
        {"a symbol table larger than its block", tooManySymbols},
        {"a coded count beyond the grid", countBeyondGrid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trxtest::LogFileCapture log;
        TarvelFrameData frame;
        loadGrid(frame, 2, c.payload);
        EXPECT_EQ(frame.getChannel(2), nullptr);
        {
            KUtils::ScopedAllocCount count;
            for (int i = 0; i < 5; ++i) EXPECT_EQ(frame.getChannel(2), nullptr);
            EXPECT_EQ(count.counts().requests, 0);
        }
        EXPECT_EQ(frame.failedGrids, 1u << 2);
        EXPECT_EQ(log.text(), "Invalid cache file!!!\n");
    }
}

// A stored speed or colour whose storage could not be had may still decode:
// nothing stands in for it on that request (no speed derived from velocity,
// no colours from the packed colour), and a later request gives the stored
// values.
TEST(OutOfMemoryDecode, StoredRecordWithoutMemoryIsNotStoodInFor)
{
    const Bytes first = codedStream(fieldValues(kVoxels, 11), static_cast<int>(kVoxels));
    const Bytes second = codedStream(fieldValues(kVoxels, 12), static_cast<int>(kVoxels));
    const Bytes third = codedStream(fieldValues(kVoxels, 13), static_cast<int>(kVoxels));
    std::vector<uint32_t> packed(kVoxels, 0x00ff8040u);
    const Bytes packedColour = trxtest::packedColourPayload(packed);
    struct Case {
        const char* name;
        int channel;
        std::vector<trxtest::GridRecord> records;
    };
    const Case cases[] = {
        {"a stored speed beside velocities", kGridSpeed,
         {{kGridSpeed, first}, {kGridVelocityX, second}, {kGridVelocityY, third}, {kGridVelocityZ, second}}},
        {"a stored colour beside the packed colour", kGridColorR, {{kGridColorR, first}, {kGridPackedColor, packedColour}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int32_t> blob = trxtest::gridBlob(c.records);
        std::vector<float> expected;
        {
            TarvelFrameData alone;
            trxtest::loadGridBlob(alone, kSide, kSide, kSide, 5, blob);
            expected = gridValues(alone, {c.channel});
            ASSERT_FALSE(expected.empty());
        }
        trxtest::LogFileCapture log;
        TarvelFrameData frame;
        trxtest::loadGridBlob(frame, kSide, kSide, kSide, 5, blob);
        {
            // The first grid-sized request, the stored record's own grid, is refused.
            KUtils::ScopedAllocFailures refuse(1, KUtils::kAllocSiteAll, kVoxels * 4);
            EXPECT_EQ(frame.getChannel(c.channel), nullptr);
            EXPECT_EQ(KUtils::injectedAllocFailures(), 1);
        }
        EXPECT_EQ(gridValues(frame, {c.channel}), expected);
        EXPECT_EQ(frame.failedGrids, 0u);
        EXPECT_EQ(log.text().find("Invalid cache file"), std::string::npos) << log.text();
    }
}
