// SPDX-License-Identifier: Apache-2.0
/// @file tests/cache/ImportUlvBudgetTest.cpp
/// @brief The read budget: what a read makes beyond the file's bytes (group
///        records, decoded particle data, copies of raw particle data) stays
///        in proportion to the file, also when a host decodes a channel
///        later; a decode that fails fails once.
#include "cache/ImportResult.h"
#include "cache/ParticleChannelTable.h"
#include "cache/SGCompressor.h"
#include "cache/TarvelFrameData.h"
#include "cache/UlvReader.h"
#include "core/Alloc.h"
#include "tests/support/CraftedUlvFiles.h"
#include "tests/support/LogFileCapture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UlvFiles.h"
#include "tests/support/UlvWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

using namespace trxtest;

namespace {

using TarvelFrame::UlvReader;

class ImportUlvBudgetTest : public ::testing::Test {
protected:
    int import(const Bytes& bytes, bool headerOnly = false)
    {
        TarvelFrameData frame;
        return importBytes(bytes, folder_.file("budget.ulv"), frame, headerOnly);
    }
    TempFolder folder_;
};

int64_t budgetOf(const Bytes& file)
{
    return UlvReader::readBudgetFor(static_cast<int64_t>(file.size()));
}

// A section group of `count` particles whose IDs (all 0) decode from a few
// bytes: count x 8 bytes of decoded data.
UlvParticleGroup cheapIds(int32_t count)
{
    UlvParticleGroup g;
    g.name = "ids";
    g.count = count;
    g.idBytes = oneEntrySymbolBlock(0);
    return g;
}

// A file whose chunk list holds `lead` (a directory or an unknown chunk of
// the same size) and whose one section decodes IDs that leave `spare` bytes
// of the budget.
Bytes idsLeaving(int64_t spare, const std::function<void(UlvFrame&)>& lead)
{
    UlvFrame f;
    lead(f);
    f.particleSections.push_back(UlvParticleSection{false, {cheapIds(0)}, std::nullopt, std::nullopt});
    const int64_t budget = budgetOf(buildUlv(f));  // the count does not change the size
    f.particleSections[0].groups[0].count = static_cast<int32_t>((budget - spare) / 8);
    return buildUlv(f);
}

// Group records cost kilobytes each, whatever the file spends on them: they
// come out of the budget that decoded data also takes.
TEST_F(ImportUlvBudgetTest, GroupRecordsCountAgainstTheBudget)
{
    constexpr int kEntries = 200;
    constexpr int64_t kRecords = kEntries * static_cast<int64_t>(sizeof(TarvelFrameData::PGroup));
    UlvParticleDirectory directory;
    for (int i = 0; i < kEntries; ++i) directory.entries.push_back({"", 1, 0, 0, std::nullopt});
    const Bytes withDirectory = idsLeaving(kRecords / 2, [&](UlvFrame& f) { f.directory = directory; });
    // The same bytes in a chunk the reader skips make no records.
    // Count, entries {name length, count, mask, flags}, bounds, 4 bytes.
    constexpr size_t directoryBytes = 4 + kEntries * 16 + 24 + 4;
    const Bytes withSkipped = idsLeaving(kRecords / 2, [&](UlvFrame& f) {
        f.extraChunks.push_back({7777, Bytes(directoryBytes, 0), std::nullopt});
    });
    ASSERT_EQ(withDirectory.size(), withSkipped.size());
    EXPECT_EQ(import(withSkipped), ImportOk);
    EXPECT_EQ(import(withDirectory), ImportBrokenFile);
}

// What a host asks of a crafted file's frame, and what it is answered.
using Use = std::function<std::string(TarvelFrameData&)>;

// Reads every position of the first group twice: how many were read, whether
// the group still reports positions, the last one read and the frame's
// particle bounds when set.
std::string readPositions(TarvelFrameData& frame)
{
    PGroup& g = frame.particleGroups[0];
    int read = 0;
    float last[3] = {};
    for (int pass = 0; pass < 2; ++pass) {
        for (int p = 0; p < g.particleCount; ++p) read += g.getParticleChannel(p, kParticlePosition, last);
    }
    std::ostringstream out;
    out << read << " read, positions " << (g.hasChannel(kParticlePosition) ? "present" : "absent");
    if (read > 0) out << ", last " << last[0] << ' ' << last[1] << ' ' << last[2];
    if (frame.particleBoundsMin[0] != 1e20f) {
        out << ", bounds " << frame.particleBoundsMin[0] << ".." << frame.particleBoundsMax[0];
    }
    return out.str();
}

// The last group of a shared raw block: particle 1's position and particle
// 7's channel 2, both read from the block's start.
std::string readSharedBlock(TarvelFrameData& frame)
{
    PGroup& g = frame.particleGroups[frame.particleGroups.count - 1];
    float position[3] = {};
    float value = 0;
    std::ostringstream out;
    out << g.getParticleChannel(1, kParticlePosition, position) << ": " << position[0] << ' ' << position[1]
        << ' ' << position[2] << "; " << g.getParticleChannel(7, 2, &value) << ": " << value;
    return out.str();
}

// Reads every particle of every channel of every group: how many values
// were read and the first word of the last one.
std::string readEveryChannel(TarvelFrameData& frame)
{
    int64_t read = 0;
    float last[3] = {};
    for (int i = 0; i < frame.particleGroups.count; ++i) {
        PGroup& g = frame.particleGroups[i];
        for (int c = 0; c < 32; ++c) {
            for (int p = 0; p < g.particleCount; ++p) read += g.getParticleChannel(p, c, last);
        }
    }
    std::ostringstream out;
    out << read << " read";
    if (read > 0) out << ", last " << last[0];
    return out.str();
}

// What a decoder holds: the object, its zone records and results, its work
// arrays.
int64_t decoderBytes(const TRXUtils::SGCompressor<1>& d)
{
    int64_t bytes = sizeof d + d.zones.capacity * int64_t{sizeof(TRXUtils::SGCompressor<1>::Zone)} +
                    d.zoneResults.capacity * int64_t{sizeof(int)} +
                    d.workInts.capacity * int64_t{sizeof(TRXUtils::TrxArray<int, int>)};
    for (int j = 0; j < d.workInts.count; ++j) bytes += d.workInts.data[j].capacity * int64_t{sizeof(int)};
    return bytes;
}

// What the groups hold for their channels besides the bytes the file stored
// (the decoded storage, the channels' work arrays and any decoder), and the
// decoded words of the channels that hold any: all that a decode may leave
// with the frame.
struct ParticleBytes {
    int64_t held = 0;
    int64_t words = 0;
};

ParticleBytes particleBytes(TarvelFrameData& frame)
{
    ParticleBytes bytes;
    for (int i = 0; i < frame.particleGroups.count; ++i) {
        PGroup& g = frame.particleGroups[i];
        for (int c = 0; c < 32; ++c) {
            const PGroupChannel& ch = g.channels[c];
            bytes.held += ch.decompressed.capacity + ch.work1.capacity + ch.work2.capacity;
            if (g.decoders[c]) bytes.held += decoderBytes(*g.decoders[c]);
            if (ch.decompressed.count > 0) bytes.words += int64_t{g.particleCount} * wordsPerParticle(c) * 4;
        }
    }
    return bytes;
}

// Files of a few kilobytes whose particle data asks for far more, with what
// a host then asks. Every row holds the reader, the open and the requests
// after it, to the budget of the file's size: the storage it asks for (the
// file's own bytes apart) stays within it. Requests of 64 MB or more are
// refused (and still counted), so that a reader that asks for gigabytes
// shows it without taking them. Once the host is done, the frame holds the
// decoded words of its channels and nothing else that a decode sized.
TEST_F(ImportUlvBudgetTest, CraftedFilesStayWithinTheirBudget)
{
    constexpr int kParticles = 4096;
    constexpr size_t kPositionBytes = kParticles * 12;
    constexpr size_t kLargeRequest = size_t{64} << 20;
    struct Row {
        const char* name;
        UlvFrame frame;
        bool headerOnly;
        int status;
        Use use;             // what a host asks of an opened frame
        std::string answer;
        int refusals = -1;   // storage requests refused: how many (-1 all)...
        size_t refusedFrom = kLargeRequest;  // ...of at least this size
    };
    const Bytes damagedZlib{0x78, 0x9c, 1, 2, 3};
    // Stored in a few hundred bytes: only the decode asks for kPositionBytes.
    const Bytes zeroPositions = zlibCompress(Bytes(kPositionBytes, 0));
    const Row rows[] = {
        // A raw block that every channel of every group points at is
        // copied for each: a file whose copies exceed its budget fails to
        // open, whole or header-only (without positions, which a
        // header-only read would need for the bounds).
        {"raw block copied for 300 groups", sharedRawBlockFrame(300, 6000, true), false, ImportBrokenFile, nullptr,
         ""},
        {"raw block copied for 300 groups, header only, no positions", sharedRawBlockFrame(300, 6000, false), true,
         ImportBrokenFile, nullptr, ""},
        {"raw block copied for 20 groups", sharedRawBlockFrame(20, 6000, true), false, ImportOk, readSharedBlock,
         "1: 3 4 5; 1: 7"},
        // A count raised after chunk 1002 stored the channels was charged
        // for: over the budget the file fails, within it the channel decodes
        // at the raised count.
        {"count raised to 100M by a later directory", countRaisedFrame(CountRaise::LaterDirectory, 100000000, 100000000),
         false, ImportBrokenFile, nullptr, ""},
        {"count raised to 2^31 - 1 by a later directory", countRaisedFrame(CountRaise::LaterDirectory, INT_MAX, 10),
         false, ImportBrokenFile, nullptr, ""},
        {"count raised to 100M by a later raw group", countRaisedFrame(CountRaise::LaterRawGroup, 100000000, 100000000),
         false, ImportBrokenFile, nullptr, ""},
        {"count raised to 1000 by a later directory", countRaisedFrame(CountRaise::LaterDirectory, 1000, 1000), false,
         ImportOk, readPositions, "2000 read, positions present, last 2.5 2.5 2.5, bounds 0..0"},
        // A decode that fails on the file's bytes stays failed: the channel
        // answers as absent, and neither requests nor the reader's bounds
        // scan decode it again. Storage refused once fails that decode only:
        // the next one decodes, within the same budget.
        {"positions of an unknown method", storedPositionsFrame(kParticles, 7, Bytes(16, 1), false), false, ImportOk,
         readPositions, "0 read, positions absent"},
        {"positions whose storage is refused once", storedPositionsFrame(kParticles, 1, zeroPositions, false), false,
         ImportOk, readPositions, "8191 read, positions present, last 0 0 0", 1, kPositionBytes},
        {"positions of a damaged stream", storedPositionsFrame(kParticles, 1, damagedZlib, false), false, ImportOk,
         readPositions, "0 read, positions absent"},
        {"bounds scan over positions of an unknown method", storedPositionsFrame(kParticles, 7, Bytes(16, 1), true),
         false, ImportOk, readPositions, "0 read, positions absent"},
        {"bounds scan over positions whose storage is refused once",
         storedPositionsFrame(kParticles, 1, zeroPositions, true), false, ImportOk, readPositions,
         "8192 read, positions present, last 0 0 0", 1, kPositionBytes},
        {"bounds scan over positions", storedPositionsFrame(kParticles, 0, rampPositions(kParticles), true), false,
         ImportOk, readPositions, "8192 read, positions present, last 4095 8190 12285, bounds 0..4095"},
        // Every decode of a stream sizes records for its zones, however
        // little it decodes: each decode is charged for them, and the
        // decoder, its zones and work arrays go with the decode.
        {"one stream of 300 empty zones for every channel of 60 groups", sharedStreamFrame(60, 1, emptyZonesStream(300)),
         false, ImportBrokenFile, nullptr, ""},
        {"one stream of 300 empty zones for every channel of 3 groups", sharedStreamFrame(3, 1, emptyZonesStream(300)),
         false, ImportOk, readEveryChannel, "75 read, last 1.5"},
        {"one coded zone of 300 floats for every channel of 60 groups",
         sharedStreamFrame(60, 300, oneSymbolZone(300)), false, ImportOk, readEveryChannel, "450000 read, last 3.5"},
        {"one constant float for every channel of 60 groups of one particle",
         sharedStreamFrame(60, 1, constantZone(1, 2.5f)), false, ImportOk, readEveryChannel, "1500 read, last 2.5"},
        {"8 stored streams of 100 empty zones, method 2", storedStreamsFrame(8, 2, emptyZonesStream(100)), false,
         ImportOk, readEveryChannel, "8 read, last 1.5"},
        {"8 stored streams of 100 empty zones, method 3", storedStreamsFrame(8, 3, emptyZonesStream(100)), false,
         ImportOk, readEveryChannel, "8 read, last 1.5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes file = buildUlv(row.frame);
        trxtest::LogFileCapture log;  // failed decodes log a line each
        KUtils::AllocCounts asked;
        std::string answer;
        int status;
        ParticleBytes kept;
        {
            KUtils::ScopedAllocCount count;
            KUtils::ScopedAllocFailures refuse(row.refusals, KUtils::kAllocSiteAll, row.refusedFrom);
            TarvelFrameData frame;
            status = importBytes(file, folder_.file("crafted.ulv"), frame, row.headerOnly);
            if (status == ImportOk && row.use) answer = row.use(frame);
            asked = count.counts();
            kept = particleBytes(frame);
        }
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(answer, row.answer);
        EXPECT_LE(asked.bytes, static_cast<uint64_t>(budgetOf(file)) + file.size())
            << asked.requests << " requests, the largest of " << asked.largest << " bytes";
        EXPECT_EQ(kept.held, kept.words);
        EXPECT_LE(file.size(), 70000u);
    }
}

// A reader spends exactly its file's budget: all of it, and not one byte more.
// Sizes near 2^53 would overflow 1024 x size + 1 MiB; their budget saturates.
TEST(ImportUlvBudget, BudgetSaturatesForAnyFileSize)
{
    constexpr int64_t kAllowance = UlvReader::kDecodeAllowance;
    constexpr int64_t kLargestExact = (INT64_MAX - kAllowance) / UlvReader::kDecodeRatio;
    struct Case {
        int64_t fileSize;
        int64_t budget;
    };
    const Case cases[] = {
        {0, kAllowance},
        {1, 1024 + kAllowance},
        {int64_t{1} << 40, (int64_t{1} << 50) + kAllowance},
        {kLargestExact, INT64_MAX - 1023},
        {kLargestExact + 1, INT64_MAX},
        {(int64_t{1} << 53) - 1, INT64_MAX},
        {int64_t{1} << 53, INT64_MAX},
        {INT64_MAX, INT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileSize);
        EXPECT_EQ(UlvReader::readBudgetFor(c.fileSize), c.budget);
        TarvelFrameData frame;
        UlvReader reader(nullptr, c.fileSize, frame, false);
        EXPECT_NO_THROW(reader.spendDecodeBudget(c.budget));
        EXPECT_THROW(reader.spendDecodeBudget(1), TarvelFrame::IOErrException);
    }
}

} // namespace
