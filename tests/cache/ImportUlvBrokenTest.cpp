// SPDX-License-Identifier: Apache-2.0
/// @file tests/cache/ImportUlvBrokenTest.cpp
/// @brief Broken cache files: each gives its status at once, closes the file,
///        leaves the registry empty and leaves nothing of itself in the frame.
#include "cache/ImportResult.h"
#include "cache/OpenFileRegistry.h"
#include "cache/TarvelFrameData.h"
#include "core/Alloc.h"
#include "core/ExceptionMsg.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/LogFileCapture.h"
#include "tests/support/RegistryFill.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UlvFiles.h"
#include "tests/support/UlvWriter.h"
#include "threads/GlobalLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace trxtest;

namespace {

// A group of two particles with positions, flags and IDs.
UlvParticleGroup twoParticles()
{
    UlvParticleGroup g;
    g.name = "g";
    g.count = 2;
    g.channels.push_back(makeParticleChannel(0, floatWords({1, 2, 3, 4, 5, 6})));
    g.flags = 1;
    g.ids = std::vector<int64_t>{10, 20};
    return g;
}

// A frame with a grid, a particle section and every chunk.
UlvFrame baseFrame(int32_t version = 6)
{
    UlvFrame f;
    f.version = version;
    f.writeGrid = true;
    f.nx = f.ny = f.nz = 2;
    UlvGridChannel smoke;
    smoke.channel = 2;
    smoke.values.assign(8, 1.0f);
    smoke.form = GridForm::Raw;
    f.grids.push_back(smoke);
    f.frameNumber = 3;
    f.settings = Bytes(16, 1);
    f.particleSections.push_back(UlvParticleSection{false, {twoParticles()}, std::nullopt, std::nullopt});
    f.directory = directoryOf({twoParticles()}, {0, 0, 0}, {1, 1, 1});
    f.infoText = "info";
    f.compressedGroups = std::vector<UlvParticleGroup>{twoParticles()};
    f.ranges = std::vector<UlvChannelRange>{{2, 0, 1}};
    f.channelValues = std::vector<UlvChannelValue>{{2, 9}};
    return f;
}

// A frame whose only content is one particle section built from the group.
UlvFrame sectionFrame(const UlvParticleGroup& g, bool compressed = false)
{
    UlvFrame f;
    f.particleSections.push_back(UlvParticleSection{compressed, {g}, std::nullopt, std::nullopt});
    return f;
}

Bytes withFrame(const std::function<void(UlvFrame&)>& change, int32_t version = 6)
{
    UlvFrame f = baseFrame(version);
    change(f);
    return buildUlv(f);
}

Bytes withGroup(const std::function<void(UlvParticleGroup&)>& change, bool compressed = false)
{
    UlvParticleGroup g = twoParticles();
    change(g);
    return buildUlv(sectionFrame(g, compressed));
}

struct BrokenCase {
    const char* name;
    std::function<Bytes()> make;
    int status;
    const char* logged;  ///< a text the product log must hold, or null
    bool onlyInBulk = false;  ///< the fault lies in data a header-only read skips
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

const std::vector<BrokenCase>& brokenCases()
{
    static const std::vector<BrokenCase> cases = {
        {"EmptyFile", [] { return Bytes(); }, ImportBrokenFile, nullptr},
        {"SevenBytes", [] { return text("ULVO2TR"); }, ImportBrokenFile, nullptr},
        {"FooterMagicWrong", [] { return withFrame([](UlvFrame& f) { f.overrides.footerMagic = "ULVO2TRY"; }); },
         ImportNoFooter, "Failed reading the ulvo2 file footer!\n"},
        {"HeaderMagicWrong", [] { return withFrame([](UlvFrame& f) { f.overrides.headerMagic = "ULVX"; }); },
         ImportBrokenFile, "no hdr\n"},
        {"DataOffsetPastEnd", [] { return withFrame([](UlvFrame& f) { f.overrides.dataOffset = 1 << 20; }); },
         ImportBrokenFile, nullptr},
        {"DataOffsetHuge", [] { return withFrame([](UlvFrame& f) { f.overrides.dataOffset = INT64_MAX; }); },
         ImportBrokenFile, nullptr},
        {"DataOffsetNegativeWide", [] { return withFrame([](UlvFrame& f) { f.overrides.dataOffset = -5; }); },
         ImportBrokenFile, nullptr},
        {"DataOffsetNegativeNarrow",
         [] { return withFrame([](UlvFrame& f) { f.overrides.dataOffset = -5; }, 3); }, ImportCannotOpen, nullptr},
        // An unknown chunk whose size leads back to its own id would loop for ever.
        {"UnknownChunkSizeBackToItsId",
         [] { return withFrame([](UlvFrame& f) { f.extraChunks.push_back({7777, {}, -12}); }); }, ImportBrokenFile,
         nullptr},
        {"UnknownChunkSizeBackNarrow",
         [] { return withFrame([](UlvFrame& f) { f.extraChunks.push_back({7777, {}, -8}); }, 3); },
         ImportBrokenFile, nullptr},
        {"UnknownChunkSizePastEnd",
         [] { return withFrame([](UlvFrame& f) { f.extraChunks.push_back({7777, {}, int64_t{1} << 40}); }); },
         ImportBrokenFile, nullptr},
        {"ChunkListUnterminated",
         [] { return withFrame([](UlvFrame& f) { f.overrides.writeChunkListEnd = false; }); }, ImportBrokenFile,
         nullptr},
        {"ResolutionNegative", [] { return withFrame([](UlvFrame& f) { f.ny = -1; f.grids.clear(); }); },
         ImportBrokenFile, nullptr},
        {"ResolutionProductOverflows",
         [] { return withFrame([](UlvFrame& f) { f.nx = f.ny = f.nz = 1 << 30; f.grids.clear(); }); },
         ImportBrokenFile, nullptr},
        {"ResolutionBytesOverflow",
         [] { return withFrame([](UlvFrame& f) { f.nx = f.ny = f.nz = 1 << 21; f.grids.clear(); }); },
         ImportBrokenFile, nullptr},
        {"GridWordsPastEnd", [] { return withFrame([](UlvFrame& f) { f.overrides.gridWords = 1 << 28; }); },
         ImportBrokenFile, nullptr},
        {"SettingsSizeNegative", [] { return withFrame([](UlvFrame& f) { f.overrides.settingsSize = -1; }); },
         ImportBrokenFile, nullptr},
        {"SettingsSizePastEnd", [] { return withFrame([](UlvFrame& f) { f.overrides.settingsSize = 1 << 30; }); },
         ImportBrokenFile, nullptr},
        {"InfoTextLengthMinusOne", [] { return withFrame([](UlvFrame& f) { f.overrides.infoTextLength = -1; }); },
         ImportBrokenFile, nullptr},
        {"InfoTextLengthPastEnd",
         [] { return withFrame([](UlvFrame& f) { f.overrides.infoTextLength = 1 << 30; }); }, ImportBrokenFile,
         nullptr},
        {"DirectoryCountNegative", [] { return withFrame([](UlvFrame& f) { f.directory->entryCount = -1; }); },
         ImportBrokenFile, nullptr},
        {"DirectoryCountOverruns", [] { return withFrame([](UlvFrame& f) { f.directory->entryCount = 1 << 30; }); },
         ImportBrokenFile, nullptr},
        {"DirectoryNameLengthMinusOne",
         [] { return withFrame([](UlvFrame& f) { f.directory->entries[0].nameLength = -1; }); }, ImportBrokenFile,
         nullptr},
        {"DirectoryParticleCountNegative",
         [] { return withFrame([](UlvFrame& f) { f.directory->entries[0].count = -3; }); }, ImportBrokenFile,
         nullptr},
        {"ChunkGroupCountOverruns",
         [] { return withFrame([](UlvFrame& f) { f.overrides.compressedGroupCount = 1 << 30; }); },
         ImportBrokenFile, nullptr, true},
        {"ChunkChannelCountOverruns",
         [] { return withFrame([](UlvFrame& f) { (*f.compressedGroups)[0].channelCount = 1 << 30; }); },
         ImportBrokenFile, nullptr, true},
        {"ChunkChannelSizePastEnd",
         [] { return withFrame([](UlvFrame& f) { (*f.compressedGroups)[0].channels[0].sizeField = 1 << 30; }); },
         ImportBrokenFile, nullptr, true},
        {"ChunkChannelSizeNegative",
         [] { return withFrame([](UlvFrame& f) { (*f.compressedGroups)[0].channels[0].sizeField = -1; }); },
         ImportBrokenFile, nullptr, true},
        {"RangeCountOverruns", [] { return withFrame([](UlvFrame& f) { f.overrides.rangeCount = 1 << 30; }); },
         ImportBrokenFile, nullptr},
        {"ValueCountNegative", [] { return withFrame([](UlvFrame& f) { f.overrides.valueCount = -1; }); },
         ImportBrokenFile, nullptr},
        // Known chunks are parsed field by field: a wrong size field is not used.
        {"KnownChunkSizeIgnored",
         [] { return withFrame([](UlvFrame& f) { f.overrides.chunkSizes[1001] = -5; }); }, ImportOk, nullptr},
        {"SectionFloatsNegative",
         [] { return withFrame([](UlvFrame& f) { f.particleSections[0].nFloats = -1; }); }, ImportBrokenFile,
         nullptr},
        {"SectionFloatsAtLimit",
         [] { return withFrame([](UlvFrame& f) { f.particleSections[0].nFloats = 1 << 29; }); }, ImportBrokenFile,
         nullptr},
        {"SectionFloatsPastEnd",
         [] { return withFrame([](UlvFrame& f) { f.particleSections[0].nFloats = 1 << 27; }); }, ImportBrokenFile,
         nullptr},
        {"SectionGroupsOverrun",
         [] { return withFrame([](UlvFrame& f) { f.particleSections[0].nGroups = 1 << 30; }); }, ImportBrokenFile,
         nullptr},
        {"GroupNameLengthMinusOne", [] { return withGroup([](UlvParticleGroup& g) { g.nameLength = -1; }); },
         ImportBrokenFile, nullptr},
        {"GroupCountNegative", [] { return withGroup([](UlvParticleGroup& g) { g.count = -1; g.channels.clear(); }); },
         ImportBrokenFile, nullptr},
        {"RawOffsetRunsPastBlock", [] { return withGroup([](UlvParticleGroup& g) { g.channels[0].offset = 1; }); },
         ImportBrokenFile, nullptr},
        {"OffsetBelowMinusOne", [] { return withGroup([](UlvParticleGroup& g) { g.channels[0].offset = -2; }); },
         ImportBrokenFile, nullptr},
        {"CompressedOffsetAtBlockEnd",
         [] { return withGroup([](UlvParticleGroup& g) { g.channels[0].offset = 1000; }, true); }, ImportBrokenFile,
         nullptr},
        {"CompressedStreamUndecodable",
         [] { return withGroup([](UlvParticleGroup& g) { g.channels[0].stored = Bytes(12, 0x5C); }, true); },
         ImportBrokenFile, nullptr},
        {"CompressedStreamTooFewFloats",
         [] {
             return withGroup(
                 [](UlvParticleGroup& g) {
                     const float v[4] = {1, 2, 3, 4};
                     g.channels[0].stored = writeStream(v, 4, 2, ZoneParams{20});
                 },
                 true);
         },
         ImportBrokenFile, nullptr},
        {"UnknownGroupTag", [] { return withGroup([](UlvParticleGroup& g) { g.extraTags = {7, 0, 0, 0}; }); },
         ImportBrokenFile, "19\n"},
        {"IdSizePastEnd", [] { return withGroup([](UlvParticleGroup& g) { g.idSize = 1 << 30; }); },
         ImportBrokenFile, nullptr},
        {"IdSizeNegative", [] { return withGroup([](UlvParticleGroup& g) { g.idSize = -1; }); }, ImportBrokenFile,
         nullptr},
        {"IdBlockRunsOut",
         [] {
             return withGroup([](UlvParticleGroup& g) {
                 Bytes b = idSymbolBlock(*g.ids);
                 b.resize(b.size() - 6);
                 g.idBytes = b;
             });
         },
         ImportBrokenFile, nullptr, true},
        // A one-entry table decodes any number of IDs from a few bytes.
        {"IdCountOutOfProportion",
         [] {
             return withGroup([](UlvParticleGroup& g) {
                 g.count = 200000000;
                 g.channels.clear();
                 g.idBytes = oneEntrySymbolBlock(0);
             });
         },
         ImportBrokenFile, nullptr, true},
        // Positions stored by chunk 1002 would be scanned for a count the
        // section gives without any data of its own.
        {"SectionCountOverChunkPositions",
         [] {
             UlvFrame f;
             UlvParticleGroup stored = twoParticles();
             stored.ids.reset();
             f.compressedGroups = std::vector<UlvParticleGroup>{stored};
             UlvParticleGroup counted;
             counted.name = "s";
             counted.count = 200000000;
             f.particleSections.push_back(UlvParticleSection{false, {counted}, std::nullopt, std::nullopt});
             return buildUlv(f);
         },
         ImportBrokenFile, nullptr, true},
        // A constant zone decodes any number of floats from nine bytes.
        {"CompressedCountOutOfProportion",
         [] {
             return withGroup(
                 [](UlvParticleGroup& g) {
                     g.count = 100000000;
                     g.ids.reset();
                     g.channels[0].stored = constantZone(300000000, 1.0f);
                 },
                 true);
         },
         ImportBrokenFile, nullptr},
    };
    return cases;
}

class ImportUlvBrokenTest : public ::testing::TestWithParam<BrokenCase> {
protected:
    TempFolder folder_;
};

// The frame as a failed read must leave it: reset, and otherwise as before.
void expectNothingKept(TarvelFrameData& frame)
{
    EXPECT_EQ(frame.particleGroups.count, 0);
    EXPECT_EQ(frame.gridBlob, nullptr);
    EXPECT_EQ(frame.gridBlobInts, 0);
    EXPECT_STREQ(frame.infoText.c_str(), "");
    EXPECT_EQ(frame.channelMask, 0u);
    EXPECT_EQ(frame.channelValues[2], -1);
    int res[3];
    frame.getResolution(res);
    EXPECT_EQ(res[0], 7);
    EXPECT_EQ(frame.fileVersion, INT_MAX);
    EXPECT_EQ(frame.frameNumber, 0);
}

TEST_P(ImportUlvBrokenTest, GivesItsStatusAndKeepsNothing)
{
    const BrokenCase& c = GetParam();
    const Bytes bytes = c.make();
    LogFileCapture log;
    DebugCapture debug;
    TarvelFrameData frame;
    frame.resolution[0] = 7;
    const int fds = openDescriptorCount();
    const auto start = std::chrono::steady_clock::now();
    const int status = importBytes(bytes, folder_.file("broken.ulv"), frame, false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(status, c.status);
    EXPECT_LT(seconds, 2.0);
    EXPECT_EQ(openDescriptorCount(), fds);
    EXPECT_EQ(registeredPathCount(), 0);
    if (c.logged) {
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    }
    if (status == ImportBrokenFile) {
        expectNothingKept(frame);
        const std::string line =
            "TarvelFrameData::ImportUlv broken file. File is: " + folder_.file("broken.ulv") + "\n";
        EXPECT_EQ(debug.count(line), 1);
    }
    // Header-only reads check the same sizes.
    TarvelFrameData headerOnly;
    const int headerStatus = importBytes(bytes, folder_.file("broken.ulv"), headerOnly, true);
    if (c.status != ImportOk && !c.onlyInBulk) {
        EXPECT_NE(headerStatus, ImportOk);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ImportUlvBrokenTest, ::testing::ValuesIn(brokenCases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& i) { return std::string(i.param.name); });

class ImportUlvFailureTest : public ::testing::Test {
protected:
    TempFolder folder_;
};

TEST_F(ImportUlvFailureTest, TruncatedFilesFailOnTheirFooter)
{
    const Bytes whole = buildUlv(baseFrame());
    const int fds = openDescriptorCount();
    for (size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        TarvelFrameData frame;
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        EXPECT_EQ(importBytes(cut, folder_.file("cut.ulv"), frame, false), n < 8 ? ImportBrokenFile : ImportNoFooter);
    }
    EXPECT_EQ(openDescriptorCount(), fds);
    EXPECT_EQ(registeredPathCount(), 0);
}

TEST_F(ImportUlvFailureTest, NegativeGridWordsLogsItsMessage)
{
    DebugCapture debug;
    TarvelFrameData frame;
    const Bytes b = withFrame([](UlvFrame& f) { f.overrides.gridWords = -1; });
    EXPECT_EQ(importBytes(b, folder_.file("w.ulv"), frame, false), ImportBrokenFile);
    EXPECT_EQ(debug.count("TarvelFrameData::ImportUlv bad comprDataSzInts!"), 1);
}

TEST_F(ImportUlvFailureTest, FailedSizingOfTheGroupArrayIsBroken)
{
    UlvFrame f;
    f.directory = UlvParticleDirectory{};
    for (int i = 0; i < 64; ++i) f.directory->entries.push_back({"d", 1, 0, 0, std::nullopt});
    const Bytes b = buildUlv(f);
    TarvelFrameData frame;
    {
        KUtils::ScopedAllocFailures fail(1, KUtils::kAllocSiteNoThrow, 64 * sizeof(PGroup));
        EXPECT_EQ(importBytes(b, folder_.file("g.ulv"), frame, false), ImportBrokenFile);
        EXPECT_EQ(KUtils::injectedAllocFailures(), 1);
    }
    EXPECT_EQ(frame.particleGroups.count, 0);
    EXPECT_EQ(importBytes(b, folder_.file("g.ulv"), frame, false), ImportOk);
    EXPECT_EQ(frame.particleGroups.count, 64);
}

TEST_F(ImportUlvFailureTest, FailedStorageOfCompressedChannelIsBroken)
{
    UlvFrame f;
    UlvParticleGroup g;
    g.name = "big";
    g.count = 4096;
    g.channels.push_back(makeParticleChannel(2, std::vector<uint32_t>(4096, 5u)));
    f.compressedGroups = std::vector<UlvParticleGroup>{g};
    const Bytes b = buildUlv(f);
    TarvelFrameData frame;
    KUtils::ScopedAllocFailures fail(1, KUtils::kAllocSiteNoThrow, 4096 * 4);
    EXPECT_EQ(importBytes(b, folder_.file("c.ulv"), frame, false), ImportBrokenFile);
    EXPECT_EQ(frame.particleGroups.count, 0);
}

TEST_F(ImportUlvFailureTest, RegistryExceptionLeavesTheFileClosed)
{
    const std::string path = folder_.file("r.ulv");
    ASSERT_TRUE(writeUlvFile(path, baseFrame()));
    const trxtest::RegistryFill fill;
    ASSERT_TRUE(fill.filled());
    const int fds = openDescriptorCount();
    TarvelFrameData frame;
    {
        KUtils::ScopedAllocFailures fail(1, KUtils::kAllocSiteNoThrow);
        EXPECT_THROW(frame.ImportUlv(path.c_str(), true, false), KUtils::ExceptionMsg);
    }
    EXPECT_EQ(openDescriptorCount(), fds);
    KUtils::CriticalSection& lock = KUtils::globalLock();
    lock.enter();
    EXPECT_FALSE(TarvelFrame::openFileRegistry().contains(path.c_str()));
    lock.leave();
    EXPECT_EQ(frame.ImportUlv(path.c_str(), true, false), ImportOk);
}

} // namespace
