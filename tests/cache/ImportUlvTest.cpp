// SPDX-License-Identifier: Apache-2.0
/// @file tests/cache/ImportUlvTest.cpp
/// @brief Valid cache files read back exactly as written: every section and
///        chunk, each version's field widths, whole and header-only reads.
#include "cache/ImportResult.h"
#include "cache/TarvelFrameData.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UlvFiles.h"
#include "tests/support/UlvWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace trxtest;

namespace {

// A 4 x 3 x 2 grid gives 24 voxels; channelValues copies exactly kVoxels floats from a channel, so
// these sizes must match the resolution the frame reads back.
constexpr int kNx = 4, kNy = 3, kNz = 2, kVoxels = kNx * kNy * kNz;

// Used both as the frame's transform and as the third tag 11 matrix, so one value is checked in
// two places.
const Matrix12 kTransform = {2, 0, 0, 0, 3, 0, 0, 0, 4, 5, 6, 7};
// Every entry of kMatrixA and kMatrixB is distinct, so comparing headerMatrices[1] with kMatrixB
// shows whether the matrices landed in the wrong slot.
const Matrix12 kMatrixA = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const Matrix12 kMatrixB = {-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12};

// Gives n evenly spaced floats. For example, ramp(24, -1.5, 0.75) runs from -1.5 to -1.5 + 0.75 x
// 23 = 15.75, which are the ends of the range fullFrame stores for channel 2.
std::vector<float> ramp(size_t n, float start, float step)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = start + step * static_cast<float>(i);
    return v;
}

// Builds one grid channel: its slot number, its voxel values and the form it is written in.
UlvGridChannel grid(int32_t channel, std::vector<float> values, GridForm form)
{
    UlvGridChannel g;
    g.channel = channel;
    g.values = std::move(values);
    g.form = form;
    return g;
}

// Two particles: positions, a one-word channel and IDs.
UlvParticleGroup sampleGroup(const std::string& name, std::vector<int64_t> ids)
{
    // Channel 0 holds 6 floats, which is 3 words for each of the 2 particles. Channel 2 holds one
    // word each. The flags and the stored 64-bit value use distinct bytes, so a wrong width or
    // byte order shows up in the comparison.
    UlvParticleGroup g;
    g.name = name;
    g.count = 2;
    g.channels.push_back(makeParticleChannel(0, floatWords({1, 2, 3, 4, 5, 6})));
    g.channels.push_back(makeParticleChannel(2, floatWords({0.5f, 0.25f})));
    g.flags = 7;
    g.storedValue = 0x1122334455667788ull;
    g.ids = std::move(ids);
    return g;
}

// Everything a file can hold.
UlvFrame fullFrame(int32_t version)
{
    // Each field gets a value unlike the others, so a field read from the wrong place fails its
    // own check in WholeFileReadsBackAsWritten.
    UlvFrame f;
    f.version = version;
    f.transform = kTransform;
    f.writeGrid = true;
    f.nx = kNx;
    f.ny = kNy;
    f.nz = kNz;
    // Channel 2 is written raw and channel 10 as a constant, so both grid forms are read back.
    f.grids.push_back(grid(2, ramp(kVoxels, -1.5f, 0.75f), GridForm::Raw));
    f.grids.push_back(grid(10, std::vector<float>(kVoxels, 3.25f), GridForm::Constant));
    UlvGridChannel colour;
    colour.channel = kPackedColourChannel;
    // The whole-read test expects this packed value to produce channels 7 (all 1.0), 8 and 9 (all
    // 0.0). fullFrame writes no other grid for those slots.
    colour.packed.assign(kVoxels, 0x00FF8000u);
    f.grids.push_back(colour);
    f.frameNumber = 42;
    f.tag5Value = 0.125f;
    f.tag8Value = 2.5f;
    // The test finds 0xD4, the low byte of this word, at settingsBlock[348]. Likewise it finds
    // 0x08, the low byte of tag 11's 64-bit value, at settingsBlock[384].
    f.tag9 = UlvTag9{0xA1B2C3D4u, 0.75f};
    f.tag11 = UlvTag11{{kMatrixA, kMatrixB, kTransform}, 0x0102030405060708ull};
    // 100 bytes of 0x5A: the test expects bytes 8 to 99 to hold them and byte 100 to stay zero.
    f.settings = Bytes(100, 0x5A);
    UlvParticleSection raw;
    raw.groups.push_back(sampleGroup("raw", {100, 101}));
    f.particleSections.push_back(raw);
    f.infoText = "made by the test";
    // Channel 2's range matches the ends of its ramp, so a read that reset the range after
    // producing the channel would fail the check.
    f.ranges = std::vector<UlvChannelRange>{{2, -1.5f, 15.75f}, {40, 1, 2}};
    f.channelValues = std::vector<UlvChannelValue>{{10, 0x0A0B0C0D0E0F1011ull}, {-1, 5}};
    // An unknown chunk whose length is 13 bytes, not a multiple of four. The read has to skip it
    // by its size to reach the chunks after it.
    f.extraChunks.push_back({7777, Bytes(13, 0xEE), std::nullopt});
    return f;
}

// Returns an empty vector when the frame has no storage for the channel, so a missing channel
// never equals an expected list.
std::vector<float> channelValues(TarvelFrameData& frame, int channel)
{
    const float* p = frame.getChannel(channel);
    return p ? std::vector<float>(p, p + kVoxels) : std::vector<float>();
}

// The width in words comes from the channel's byte size. The buffer holds 3 words, enough for
// positions and for 8-byte IDs. Any failed read returns an empty vector, so a half-read group
// never matches.
std::vector<float> particleValues(ITarvelPrtGroup* g, int channel)
{
    std::vector<float> out;
    const int w = g->getChannelByteSize(channel) / 4;
    for (int p = 0; p < g->getNumParticles(); ++p) {
        float v[3] = {};
        if (!g->getParticleChannel(p, channel, v)) return {};
        out.insert(out.end(), v, v + w);
    }
    return out;
}

class ImportUlvTest : public ::testing::Test {
protected:
    int import(const UlvFrame& f, TarvelFrameData& frame, bool headerOnly)
    {
        // Every import, whether it succeeds or fails, must leave the process with as many open
        // descriptors as before and no registered paths.
        const int fds = openDescriptorCount();
        const int status = importBytes(buildUlv(f), folder_.file("frame.ulv"), frame, headerOnly);
        EXPECT_EQ(openDescriptorCount(), fds);
        EXPECT_EQ(registeredPathCount(), 0);
        return status;
    }
    TempFolder folder_;
};

// --- Whole reads, every version width ---------------------------------------------

class ImportUlvVersionTest : public ImportUlvTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ImportUlvVersionTest, WholeFileReadsBackAsWritten)
{
    const int32_t version = GetParam();
    TarvelFrameData frame;
    ASSERT_EQ(import(fullFrame(version), frame, false), ImportOk);

    // Versions above 6, such as INT_MAX, must come back as written and not be clamped.
    EXPECT_EQ(frame.fileVersion, version);
    // Ranges first: producing a channel resets its slot's range.
    EXPECT_EQ(frame.channels[2].minValue, -1.5f);
    EXPECT_EQ(frame.channels[2].maxValue, 15.75f);
    int res[3];
    frame.getResolution(res);
    EXPECT_EQ(std::vector<int>(res, res + 3), (std::vector<int>{kNx, kNy, kNz}));
    float t[12];
    frame.getTransform(t);
    EXPECT_EQ(std::vector<float>(t, t + 12), std::vector<float>(kTransform.begin(), kTransform.end()));
    EXPECT_EQ(channelValues(frame, 2), ramp(kVoxels, -1.5f, 0.75f));
    EXPECT_EQ(channelValues(frame, 10), std::vector<float>(kVoxels, 3.25f));
    // fullFrame stores no grid for channels 7 to 9, so their values can only come from the packed
    // colour channel.
    EXPECT_EQ(channelValues(frame, 7), std::vector<float>(kVoxels, 1.0f));
    EXPECT_EQ(channelValues(frame, 9), std::vector<float>(kVoxels, 0.0f));
    EXPECT_TRUE(frame.hasChannel(8));
    EXPECT_FALSE(frame.hasChannel(1));
    EXPECT_EQ(frame.frameNumber, 42);
    EXPECT_EQ(frame.tag5Value, 0.125f);
    EXPECT_EQ(frame.tag9Value, 0.75f);
    double tag8;
    std::memcpy(&tag8, frame.settingsBlock + 8, 8);
    // Tag 12 (100 bytes) is written after tags 8 and 9 and overwrites them.
    EXPECT_EQ(frame.settingsBlock[8], 0x5A);
    EXPECT_EQ(frame.settingsBlock[99], 0x5A);
    // Byte 100 is the first byte after tag 12's payload, so a longer copy would set it.
    EXPECT_EQ(frame.settingsBlock[100], 0);
    EXPECT_EQ(frame.settingsBlock[348], 0xD4);
    EXPECT_EQ(frame.settingsBlock[384], 0x08);
    EXPECT_EQ(std::vector<float>(frame.headerMatrices[1], frame.headerMatrices[1] + 12),
              std::vector<float>(kMatrixB.begin(), kMatrixB.end()));
    EXPECT_STREQ(frame.infoText.c_str(), "made by the test");
    EXPECT_EQ(frame.channelValues[10], 0x0A0B0C0D0E0F1011ll);
    EXPECT_EQ(frame.channelValues[0], -1);

    ASSERT_EQ(frame.getNumParticleGroups(), 1);
    ITarvelPrtGroup* g = frame.getParticleGroup(0);
    EXPECT_STREQ(g->getName(), "raw");
    EXPECT_EQ(g->getNumParticles(), 2);
    EXPECT_EQ(particleValues(g, 0), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(particleValues(g, 2), (std::vector<float>{0.5f, 0.25f}));
    // ID 101 is the second particle's ID, so the lookup returns index 1.
    EXPECT_EQ(g->findParticleById(101), 1);
    EXPECT_EQ(frame.particleGroups[0].flags, 7);
    // The bounds come from the group's positions: x starts at 1 (particle 0) and z ends at 6
    // (particle 1).
    EXPECT_EQ(frame.particleBoundsMin[0], 1.0f);
    EXPECT_EQ(frame.particleBoundsMax[2], 6.0f);
}

TEST_P(ImportUlvVersionTest, HeaderOnlyKeepsHeaderAndLeavesBulkData)
{
    const int32_t version = GetParam();
    UlvFrame f = fullFrame(version);
    // The directory's bounds (-1 to 9) differ from the positions (1 to 6), so the bounds check
    // below tells which source the read used.
    f.directory = directoryOf(f.particleSections[0].groups, {-1, -1, -1}, {9, 9, 9});
    f.compressedGroups = std::vector<UlvParticleGroup>{sampleGroup("packed", {1, 2})};
    TarvelFrameData frame;
    ASSERT_EQ(import(f, frame, true), ImportOk);

    // A header-only read marks the frame with flag value 4.
    EXPECT_EQ(frame.flags & 4, 4);
    EXPECT_EQ(frame.gridBlobInts, 1);
    int res[3];
    frame.getResolution(res);
    EXPECT_EQ(res[2], kNz);
    // The mask still lists channel 2, but its voxels are not loaded, so hasChannel is true while
    // getChannel gives null.
    EXPECT_EQ(frame.getChannel(2), nullptr);
    EXPECT_TRUE(frame.hasChannel(2));
    EXPECT_EQ(frame.frameNumber, 42);
    // Version 2 stops reading chunks after the directory, so its info text is never read.
    EXPECT_STREQ(frame.infoText.c_str(), version <= 2 ? "" : "made by the test");
    // Chunk 1000 gave the bounds: the section's floats and IDs stay unread,
    // chunk 1002 is not kept, names and counts come from the section.
    EXPECT_EQ(frame.particleBoundsMax[0], 9.0f);
    ASSERT_EQ(frame.particleGroups.count, 1);
    EXPECT_STREQ(frame.particleGroups[0].name.c_str(), "raw");
    EXPECT_EQ(frame.particleGroups[0].particleCount, 2);
    EXPECT_FALSE(frame.particleGroups[0].hasChannel(0));
    EXPECT_FALSE(frame.particleGroups[0].hasChannel(10));
}

INSTANTIATE_TEST_SUITE_P(Versions, ImportUlvVersionTest, ::testing::Values(2, 3, 4, 5, 6, INT_MAX));

// Header-only reads skip chunk 1002 by its size without looking inside: a
// payload that a whole read refuses does not matter, the chunks after it are
// read, and only a size that leaves the file fails.
TEST_F(ImportUlvTest, HeaderOnlySkipsCompressedParticlesBySize)
{
    UlvFrame f;
    UlvParticleGroup g = sampleGroup("packed", {1, 2});
    // Header-only reading must not touch this field, only the chunk's size.
    g.channelCount = 1 << 30;  // a whole read fails on this count
    f.compressedGroups = std::vector<UlvParticleGroup>{g};
    f.ranges = std::vector<UlvChannelRange>{{2, -1.0f, 1.0f}};
    TarvelFrameData whole;
    EXPECT_EQ(import(f, whole, false), ImportBrokenFile);
    TarvelFrameData header;
    ASSERT_EQ(import(f, header, true), ImportOk);
    EXPECT_EQ(header.particleGroups.count, 0);
    EXPECT_EQ(header.channels[2].maxValue, 1.0f);

    // One size runs far past the end of the file and the other is negative. Each must fail the
    // header-only read, not seek to a bad position.
    for (int64_t size : {int64_t{1} << 40, int64_t{-1}}) {
        SCOPED_TRACE(size);
        f.overrides.chunkSizes[kChunkCompressedParticles] = size;
        TarvelFrameData frame;
        EXPECT_EQ(import(f, frame, true), ImportBrokenFile);
    }
}

TEST_F(ImportUlvTest, VersionThreeAndFourReadTheSameContent)
{
    UlvFrame narrow = fullFrame(3);
    UlvFrame wide = fullFrame(4);
    narrow.extraChunks.push_back({8888, Bytes(4, 1), std::nullopt});
    wide.extraChunks = narrow.extraChunks;
    // Versions 3 and 4 write some fields at different widths, so the files differ in size while
    // the values read back must match.
    Bytes a = buildUlv(narrow), b = buildUlv(wide);
    EXPECT_NE(a.size(), b.size());
    TarvelFrameData fa, fb;
    ASSERT_EQ(import(narrow, fa, false), ImportOk);
    ASSERT_EQ(import(wide, fb, false), ImportOk);
    EXPECT_EQ(channelValues(fa, 2), channelValues(fb, 2));
    EXPECT_STREQ(fa.infoText.c_str(), fb.infoText.c_str());
    EXPECT_EQ(fa.channelValues[10], fb.channelValues[10]);
}

TEST_F(ImportUlvTest, VersionTwoEndsTheChunkListAfterTheDirectory)
{
    UlvFrame f;
    f.version = 2;
    f.directory = UlvParticleDirectory{};
    // The entry's count (5) and flags (3) are what the group reports, because version 2 reads
    // nothing after the directory that could change them.
    f.directory->entries.push_back({"dir", 5, 1, 3, std::nullopt});
    f.infoText = "not read";
    TarvelFrameData frame;
    ASSERT_EQ(import(f, frame, false), ImportOk);
    EXPECT_STREQ(frame.infoText.c_str(), "");
    ASSERT_EQ(frame.particleGroups.count, 1);
    EXPECT_EQ(frame.particleGroups[0].particleCount, 5);
    EXPECT_EQ(frame.particleGroups[0].flags, 3);
}

// --- Particle sections --------------------------------------------------------------

struct SectionCase {
    const char* name;
    bool compressed;
    std::vector<int64_t> ids;
    // Set for the cases whose IDs are not ascending. The test expects idOrder to be filled only
    // for those.
    bool orderBuilt;
};

class ImportUlvSectionTest : public ImportUlvTest, public ::testing::WithParamInterface<SectionCase> {};

TEST_P(ImportUlvSectionTest, GroupsReadBackThroughTheInterface)
{
    const SectionCase& c = GetParam();
    UlvFrame f;
    UlvParticleSection s;
    s.compressed = c.compressed;
    UlvParticleGroup g = sampleGroup("g", c.ids);
    // The count follows the IDs, so each case decides how many particles it has.
    g.count = static_cast<int32_t>(c.ids.size());
    g.channels.clear();
    std::vector<float> pos;
    // Particle k sits at (k, k + 0.5, -k), so each component of each particle is distinct.
    for (size_t k = 0; k < c.ids.size(); ++k) {
        pos.insert(pos.end(), {float(k), float(k) + 0.5f, -float(k)});
    }
    g.channels.push_back(makeParticleChannel(0, floatWords(pos)));
    g.encodeIds = true;
    UlvParticleGroup empty;  // no positions: not counted by the frame
    empty.name = "empty";
    s.groups = {g, empty};
    f.particleSections.push_back(s);
    TarvelFrameData frame;
    ASSERT_EQ(import(f, frame, false), ImportOk);

    // Only one group is counted, yet findParticleGroup below still finds "empty" by name.
    ASSERT_EQ(frame.getNumParticleGroups(), 1);
    ITarvelPrtGroup* got = frame.getParticleGroup(0);
    EXPECT_EQ(particleValues(got, 0), pos);
    EXPECT_NE(frame.findParticleGroup("empty"), nullptr);
    PGroup& pg = frame.particleGroups[0];
    EXPECT_EQ(pg.flags, 7);
    EXPECT_EQ(pg.idOrder.count > 0, c.orderBuilt);
    for (size_t k = 0; k < c.ids.size(); ++k) {
        float id[2];
        // Channel 10 gives each particle's 64-bit ID as two words, which are copied back into an
        // int64 to compare.
        ASSERT_EQ(got->getParticleChannel(static_cast<int>(k), 10, id), 1);
        int64_t v;
        std::memcpy(&v, id, 8);
        EXPECT_EQ(v, c.ids[k]);
        EXPECT_EQ(got->findParticleById(c.ids[k]), static_cast<int>(k));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sections, ImportUlvSectionTest,
    ::testing::Values(SectionCase{"RawAscending", false, {100, 101, 102}, false},
                      SectionCase{"RawDescendingStep", false, {100, 50, 51}, true},
                      SectionCase{"CompressedAscending", true, {7, 9, 12, 4000}, false},
                      SectionCase{"CompressedUnordered", true, {12, 5, 9}, true}),
    [](const ::testing::TestParamInfo<SectionCase>& i) { return std::string(i.param.name); });

TEST_F(ImportUlvTest, CompressedSectionTransposesComponents)
{
    // The stream holds x0, x1, y0, y1, z0, z1; the group stores particle-major.
    UlvFrame f;
    UlvParticleSection s;
    s.compressed = true;
    UlvParticleGroup g;
    g.name = "t";
    g.count = 2;
    UlvParticleChannel c = makeParticleChannel(0, floatWords({1, 2, 3, 4, 5, 6}));
    f.particleSections.push_back(s);
    f.particleSections[0].groups.push_back(g);
    f.particleSections[0].groups[0].channels.push_back(c);
    TarvelFrameData frame;
    ASSERT_EQ(import(f, frame, false), ImportOk);
    EXPECT_EQ(particleValues(frame.getParticleGroup(0), 0), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST_F(ImportUlvTest, ChunkParticleChannelsOfEveryMethodReadBack)
{
    UlvFrame f;
    std::vector<UlvParticleGroup> groups;
    // One group for each method from 0 to 4. All must decode to the same nine floats.
    for (int method = 0; method <= 4; ++method) {
        UlvParticleGroup g;
        g.name = "m" + std::to_string(method);
        g.count = 3;
        g.channels.push_back(makeParticleChannel(0, floatWords({1, 2, 3, 4, 5, 6, 7, 8, 9}), method));
        g.channels.push_back(makeParticleChannel(40, {1, 2, 3}, 0));  // outside 0..31: read past
        groups.push_back(g);
    }
    f.compressedGroups = groups;
    TarvelFrameData frame;
    ASSERT_EQ(import(f, frame, false), ImportOk);
    ASSERT_EQ(frame.getNumParticleGroups(), 5);
    for (int m = 0; m <= 4; ++m) {
        SCOPED_TRACE(m);
        ITarvelPrtGroup* g = frame.getParticleGroup(m);
        // Only bit 0 is set: channel 40 is skipped over and leaves no bit in the mask.
        EXPECT_EQ(frame.particleGroups[m].channelMask, 1);
        EXPECT_EQ(particleValues(g, 0), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }
}

// A frame read again lists the groups of its new file, not those of the
// read before.
TEST_F(ImportUlvTest, AFrameReadAgainListsItsNewGroups)
{
    auto fileOf = [](std::vector<const char*> names) {
        UlvFrame f;
        std::vector<UlvParticleGroup> groups;
        for (const char* name : names) {
            UlvParticleGroup g;
            g.name = name;
            g.count = 1;
            g.channels.push_back(makeParticleChannel(0, floatWords({1, 2, 3}), 0));
            groups.push_back(g);
        }
        f.compressedGroups = groups;
        return f;
    };
    TarvelFrameData frame;
    ASSERT_EQ(import(fileOf({"a", "b", "c"}), frame, false), ImportOk);
    ASSERT_EQ(frame.getNumParticleGroups(), 3);
    EXPECT_STREQ(frame.getParticleGroup(2)->getName(), "c");

    // After the second read only "d" is listed. The null for index 1 shows that the earlier groups
    // "b" and "c" are gone.
    ASSERT_EQ(import(fileOf({"d"}), frame, false), ImportOk);
    ASSERT_EQ(frame.getNumParticleGroups(), 1);
    EXPECT_STREQ(frame.getParticleGroup(0)->getName(), "d");
    EXPECT_EQ(frame.getParticleGroup(1), nullptr);
}

TEST_F(ImportUlvTest, BoundsComeFromPositionsWithoutDirectory)
{
    UlvFrame f;
    UlvParticleSection s;
    UlvParticleGroup g;
    g.name = "b";
    g.count = 3;
    // The third particle's x of 2e5 makes the read count it as bad. The bounds therefore stop at x
    // = 4, and one debug line names the group.
    g.channels.push_back(makeParticleChannel(0, floatWords({1, -2, 3, 4, 5, -6, 2e5f, 0, 0})));
    s.groups.push_back(g);
    f.particleSections.push_back(s);
    TarvelFrameData frame;
    DebugCapture debug;
    // A header-only read with no directory still takes the bounds from the section's positions.
    ASSERT_EQ(import(f, frame, true), ImportOk);
    EXPECT_EQ(frame.particleBoundsMin[1], -2.0f);
    EXPECT_EQ(frame.particleBoundsMax[0], 4.0f);
    EXPECT_EQ(debug.count("#bad particles found in group b, count:1\n"), 1);
}

// --- Header edge cases --------------------------------------------------------------

TEST_F(ImportUlvTest, FirstTagZeroGivesAnEmptyFrame)
{
    UlvFrame f;
    // Without the channel mask, the first tag the reader sees is zero, and the frame stays empty:
    // no frame number, mask or grid.
    f.writeChannelMask = false;
    TarvelFrameData frame;
    ASSERT_EQ(import(f, frame, false), ImportOk);
    EXPECT_EQ(frame.frameNumber, 0);
    EXPECT_EQ(frame.channelMask, 0u);
    EXPECT_EQ(frame.gridBlob, nullptr);
}

TEST_F(ImportUlvTest, MaskBit31SetsFlagBitZero)
{
    UlvFrame f;
    // Bit 2 sets channel 2. Bit 31 sets flag bit 0 instead of a channel, as the checks below
    // expect.
    f.channelMask = static_cast<int32_t>(0x80000004u);
    TarvelFrameData frame;
    ASSERT_EQ(import(f, frame, false), ImportOk);
    EXPECT_EQ(frame.flags & 1, 1);
    EXPECT_TRUE(frame.hasChannel(2));
    EXPECT_FALSE(frame.hasChannel(31));
}

TEST_F(ImportUlvTest, LongSettingsKeep392BytesAndSkipTheRest)
{
    UlvFrame f;
    // 400 bytes is 8 more than the 392 the frame keeps.
    f.settings = Bytes(400, 0x33);
    f.frameNumber = 9;  // written before tag 12: proves the rest was skipped, not misread
    // A tag 4 section written after the long settings sets the frame number to 10. It is read
    // correctly only if the extra settings bytes were skipped exactly.
    f.extraSections.push_back({4, {10, 0, 0, 0}});
    TarvelFrameData frame;
    ASSERT_EQ(import(f, frame, false), ImportOk);
    // Byte 391 is the last one kept from the 400.
    EXPECT_EQ(frame.settingsBlock[391], 0x33);
    EXPECT_EQ(frame.frameNumber, 10);
}

TEST_F(ImportUlvTest, MissingPathAndMissingFileCannotOpen)
{
    TarvelFrameData frame;
    // A null path and an empty path both fail with ImportCannotOpen, just like a file that does
    // not exist.
    EXPECT_EQ(frame.ImportUlv(nullptr, true, false), ImportCannotOpen);
    EXPECT_EQ(frame.ImportUlv("", true, false), ImportCannotOpen);
    EXPECT_EQ(frame.ImportUlv(folder_.file("none.ulv").c_str(), true, false), ImportCannotOpen);
    // Retries are only for a busy file: a missing one fails at once.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(frame.ImportUlv(folder_.file("none.ulv").c_str(), false, false), ImportCannotOpen);
    // Under one second: a missing file fails at once, without retries.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(registeredPathCount(), 0);
}

} // namespace
