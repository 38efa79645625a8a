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
#include <future>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace trxtest;

namespace {

// A group of two particles with positions, flags and IDs.
UlvParticleGroup twoParticles()
{
    // Two particles, so channel 0 carries six position floats, three per particle, and the ID list
    // has one entry per particle to match count.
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
    // The version defaults to 6; cases pass 3 where the same override reads differently, e.g.
    // dataOffset -5 gives ImportBrokenFile at 6 but ImportCannotOpen at 3.
    UlvFrame f;
    f.version = version;
    f.writeGrid = true;
    f.nx = f.ny = f.nz = 2;
    // Channel 2, stored raw: 2 x 2 x 2 = 8 values fill the grid exactly, so the grid is sound
    // unless a case overrides its word count.
    UlvGridChannel smoke;
    smoke.channel = 2;
    smoke.values.assign(8, 1.0f);
    smoke.form = GridForm::Raw;
    f.grids.push_back(smoke);
    f.frameNumber = 3;
    f.settings = Bytes(16, 1);
    // The same two-particle group goes into a plain section, the directory and the compressed
    // groups, so each case can damage one of these places while the rest of the file is as built.
    f.particleSections.push_back(UlvParticleSection{false, {twoParticles()}, std::nullopt, std::nullopt});
    f.directory = directoryOf({twoParticles()}, {0, 0, 0}, {1, 1, 1});
    f.infoText = "info";
    f.compressedGroups = std::vector<UlvParticleGroup>{twoParticles()};
    // Ranges and channel values give the last chunks data, which RangeCountOverruns and
    // ValueCountNegative then damage; channel value 9 for channel 2 is what expectNothingKept
    // checks was not kept.
    f.ranges = std::vector<UlvChannelRange>{{2, 0, 1}};
    f.channelValues = std::vector<UlvChannelValue>{{2, 9}};
    return f;
}

// A frame whose only content is one particle section built from the group.
UlvFrame sectionFrame(const UlvParticleGroup& g, bool compressed = false)
{
    // No grid, directory or compressed chunk is set, so a fault in the group is met only inside
    // this section.
    UlvFrame f;
    f.particleSections.push_back(UlvParticleSection{compressed, {g}, std::nullopt, std::nullopt});
    return f;
}

// Copies the base frame, lets the lambda change it, then serialises it; the version is passed
// through so one change can be built in both the narrow (3) and wide (6) layouts.
Bytes withFrame(const std::function<void(UlvFrame&)>& change, int32_t version = 6)
{
    UlvFrame f = baseFrame(version);
    change(f);
    return buildUlv(f);
}

// Same pattern for the lone group; compressed picks the compressed section form, which the
// coded-zone and stream cases need.
Bytes withGroup(const std::function<void(UlvParticleGroup&)>& change, bool compressed = false)
{
    UlvParticleGroup g = twoParticles();
    change(g);
    return buildUlv(sectionFrame(g, compressed));
}

// One broken-file case; make is called afresh by each test, so both the whole read and the
// header-only read get the same bytes.
struct BrokenCase {
    const char* name;
    std::function<Bytes()> make;
    int status;
    // Compared whole against the captured log, so an extra or missing line fails the case.
    const char* logged;  ///< the whole text the read writes to the product log
    /// A header-only read of the same file: -1 when it gives the same status
    /// and log text; otherwise its status and text (the fault may lie in
    /// data it skips, or be met by a different read).
    int headerStatus = -1;
    // Read only when headerStatus is not -1.
    const char* headerLogged = "";
};

// Lets gtest print a case by its name instead of dumping the struct's bytes in failure messages.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

// Copies the characters without the terminating NUL, so "ULVO2TR" gives seven bytes, one short of
// the eight that the truncation test shows are needed before the footer is looked for.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// The exact log text for a wrong footer magic; any change in the reader's wording makes
// FooterMagicWrong fail.
constexpr const char* kNoFooterText =
    "Failed reading the ulvo2 file footer!\nThe file is damaged, incomplete or in unsupported file "
    "format.\nIf the file was saved by Tarvel 2.2 or older, please simulate the scene again, but note "
    "that the results may differ.\n";

// A single coded zone of six floats whose header claims `count` of them.
Bytes codedZoneClaiming(int32_t count)
{
    // The check below needs method byte 2 (coded) at offset 2, after the two-byte magic, as
    // codedZone lays it out; patchI32 at offset 3 then overwrites the i32 count that follows the
    // method byte.
    const float v[6] = {1, 5, 2, 8, 3, 9};
    Bytes zone = writeZone(v, 6, ZoneParams{12});
    // If the writer chose another method, offset 3 would hold a different field, so the helper
    // throws rather than build a meaningless case.
    if (zone.size() < 7 || zone[2] != 2) throw std::logic_error("not a coded zone");
    patchI32(zone, 3, count);
    return zone;
}

// A compressed section of two particles whose positions are that zone.
Bytes sectionWithZoneClaiming(int32_t count)
{
    // IDs are dropped so the position zone is the only coded data; true selects the compressed
    // section.
    return withGroup(
        [count](UlvParticleGroup& g) {
            g.ids.reset();
            g.channels[0].stored = codedZoneClaiming(count);
        },
        true);
}

const std::vector<BrokenCase>& brokenCases()
{
    // A function-local static, built once and returned by reference, so ValuesIn and the name
    // generator read the same vector.
    static const std::vector<BrokenCase> cases = {
        {"EmptyFile", [] { return Bytes(); }, ImportBrokenFile, "Failed while seeking to ulvo2 magic!\n"},
        {"SevenBytes", [] { return text("ULVO2TR"); }, ImportBrokenFile, "Failed while seeking to ulvo2 magic!\n"},
        {"FooterMagicWrong", [] { return withFrame([](UlvFrame& f) { f.overrides.footerMagic = "ULVO2TRY"; }); },
         ImportNoFooter, kNoFooterText},
        {"HeaderMagicWrong", [] { return withFrame([](UlvFrame& f) { f.overrides.headerMagic = "ULVX"; }); },
         ImportBrokenFile, "no hdr\n"},
        {"DataOffsetPastEnd", [] { return withFrame([](UlvFrame& f) { f.overrides.dataOffset = 1 << 20; }); },
         ImportBrokenFile, "Failed reading chunk id!\n"},
        {"DataOffsetHuge", [] { return withFrame([](UlvFrame& f) { f.overrides.dataOffset = INT64_MAX; }); },
         ImportBrokenFile, "Failed reading chunk id!\n"},
        {"DataOffsetNegativeWide", [] { return withFrame([](UlvFrame& f) { f.overrides.dataOffset = -5; }); },
         ImportBrokenFile, ""},
        {"DataOffsetNegativeNarrow", [] { return withFrame([](UlvFrame& f) { f.overrides.dataOffset = -5; }, 3); },
         ImportCannotOpen, ""},
        // An unknown chunk whose size leads back to its own id would loop for ever.
        {"UnknownChunkSizeBackToItsId",
         [] { return withFrame([](UlvFrame& f) { f.extraChunks.push_back({7777, {}, -12}); }); }, ImportBrokenFile,
         ""},
        {"UnknownChunkSizeBackNarrow",
         [] { return withFrame([](UlvFrame& f) { f.extraChunks.push_back({7777, {}, -8}); }, 3); }, ImportBrokenFile,
         ""},
        {"UnknownChunkSizePastEnd",
         [] { return withFrame([](UlvFrame& f) { f.extraChunks.push_back({7777, {}, int64_t{1} << 40}); }); },
         ImportBrokenFile, "Failed reading chunk id!\n"},
        {"ChunkListUnterminated", [] { return withFrame([](UlvFrame& f) { f.overrides.writeChunkListEnd = false; }); },
         ImportBrokenFile, "Failed reading chunk id!\n"},
        {"ResolutionNegative",
         [] {
             // Grids are cleared so the negative ny is the only fault; no grid data is written
             // against it.
             return withFrame([](UlvFrame& f) {
                 f.ny = -1;
                 f.grids.clear();
             });
         },
         ImportBrokenFile, ""},
        {"ResolutionProductOverflows",
         [] {
             // 2^30 per axis gives 2^90 voxels, so the product overflows even 64-bit arithmetic.
             return withFrame([](UlvFrame& f) {
                 f.nx = f.ny = f.nz = 1 << 30;
                 f.grids.clear();
             });
         },
         ImportBrokenFile, ""},
        {"ResolutionBytesOverflow",
         [] {
             // 2^21 per axis gives 2^63 voxels; at four bytes each that is 2^65 bytes, past any
             // 64-bit size.
             return withFrame([](UlvFrame& f) {
                 f.nx = f.ny = f.nz = 1 << 21;
                 f.grids.clear();
             });
         },
         ImportBrokenFile, ""},
        {"GridWordsPastEnd", [] { return withFrame([](UlvFrame& f) { f.overrides.gridWords = 1 << 28; }); },
         ImportBrokenFile, "x41\n", ImportBrokenFile, "0\n"},
        {"SettingsSizeNegative", [] { return withFrame([](UlvFrame& f) { f.overrides.settingsSize = -1; }); },
         ImportBrokenFile, ""},
        {"SettingsSizePastEnd", [] { return withFrame([](UlvFrame& f) { f.overrides.settingsSize = 1 << 30; }); },
         ImportBrokenFile, "x121\n"},
        // Fewer than the 392 kept bytes are left: the read of those fails.
        {"SettingsSizePastShortEnd",
         [] {
             UlvFrame f;
             f.settings = Bytes(16, 1);
             f.overrides.settingsSize = 1000;
             return buildUlv(f);
         },
         ImportBrokenFile, "12\n"},
        {"InfoTextLengthMinusOne", [] { return withFrame([](UlvFrame& f) { f.overrides.infoTextLength = -1; }); },
         ImportBrokenFile, ""},
        {"InfoTextLengthPastEnd", [] { return withFrame([](UlvFrame& f) { f.overrides.infoTextLength = 1 << 30; }); },
         ImportBrokenFile, ""},
        {"DirectoryCountNegative", [] { return withFrame([](UlvFrame& f) { f.directory->entryCount = -1; }); },
         ImportBrokenFile, "[ERROR] TrxArray SetSize() with a negative newsz!\n"},
        {"DirectoryCountOverruns", [] { return withFrame([](UlvFrame& f) { f.directory->entryCount = 1 << 30; }); },
         ImportBrokenFile, ""},
        {"DirectoryNameLengthMinusOne",
         [] { return withFrame([](UlvFrame& f) { f.directory->entries[0].nameLength = -1; }); }, ImportBrokenFile, ""},
        {"DirectoryParticleCountNegative",
         [] { return withFrame([](UlvFrame& f) { f.directory->entries[0].count = -3; }); }, ImportBrokenFile, ""},
        {"ChunkGroupCountOverruns",
         [] { return withFrame([](UlvFrame& f) { f.overrides.compressedGroupCount = 1 << 30; }); }, ImportBrokenFile,
         "", ImportOk, ""},
        {"ChunkChannelCountOverruns",
         [] { return withFrame([](UlvFrame& f) { (*f.compressedGroups)[0].channelCount = 1 << 30; }); },
         ImportBrokenFile, "", ImportOk, ""},
        {"ChunkChannelSizePastEnd",
         [] { return withFrame([](UlvFrame& f) { (*f.compressedGroups)[0].channels[0].sizeField = 1 << 30; }); },
         ImportBrokenFile, "Failed to load compressed particle data!\n", ImportOk, ""},
        {"ChunkChannelSizeNegative",
         [] { return withFrame([](UlvFrame& f) { (*f.compressedGroups)[0].channels[0].sizeField = -1; }); },
         ImportBrokenFile, "[ERROR] TrxArray SetSize() with a negative newsz!\n", ImportOk, ""},
        // Header-only reads skip chunk 1002 by its size; whole reads parse it.
        {"ChunkCompressedSizePastEnd",
         [] { return withFrame([](UlvFrame& f) { f.overrides.chunkSizes[1002] = int64_t{1} << 40; }); }, ImportOk, "",
         ImportBrokenFile, "Failed reading chunk id!\n"},
        // Constant zones give chunk 1002 any number of particles in a few
        // bytes; what a host's requests would decompress is charged at open.
        {"ChunkCountOutOfProportion",
         [] {
             // 100 million particles: the position zone holds 300 million floats and channel 10
             // holds 200 million, each as a constant zone of a few bytes, so a tiny file would
             // decompress to about 2 GB of floats.
             UlvParticleGroup g;
             g.name = "many";
             g.count = 100000000;
             g.channels.push_back(makeParticleChannel(0, {}, 2));
             g.channels.back().stored = constantZone(300000000, 1.0f);
             g.channels.push_back(makeParticleChannel(10, {}, 2));
             g.channels.back().stored = constantZone(200000000, 0.0f);
             UlvFrame f;
             f.compressedGroups = std::vector<UlvParticleGroup>{g};
             return buildUlv(f);
         },
         ImportBrokenFile, "", ImportOk, ""},
        {"RangeCountOverruns", [] { return withFrame([](UlvFrame& f) { f.overrides.rangeCount = 1 << 30; }); },
         ImportBrokenFile, ""},
        {"ValueCountNegative", [] { return withFrame([](UlvFrame& f) { f.overrides.valueCount = -1; }); },
         ImportBrokenFile, ""},
        // Known chunks are parsed field by field: a wrong size field is not used.
        {"KnownChunkSizeIgnored", [] { return withFrame([](UlvFrame& f) { f.overrides.chunkSizes[1001] = -5; }); },
         ImportOk, ""},
        {"SectionFloatsNegative", [] { return withFrame([](UlvFrame& f) { f.particleSections[0].nFloats = -1; }); },
         ImportBrokenFile, ""},
        {"SectionFloatsAtLimit", [] { return withFrame([](UlvFrame& f) { f.particleSections[0].nFloats = 1 << 29; }); },
         ImportBrokenFile, ""},
        {"SectionFloatsPastEnd", [] { return withFrame([](UlvFrame& f) { f.particleSections[0].nFloats = 1 << 27; }); },
         ImportBrokenFile, "x91\n", ImportBrokenFile, "11\n"},
        {"SectionGroupsOverrun", [] { return withFrame([](UlvFrame& f) { f.particleSections[0].nGroups = 1 << 30; }); },
         ImportBrokenFile, ""},
        {"GroupNameLengthMinusOne", [] { return withGroup([](UlvParticleGroup& g) { g.nameLength = -1; }); },
         ImportBrokenFile, ""},
        {"GroupCountNegative",
         [] {
             // Channels are cleared so that the negative count is the only wrong field.
             return withGroup([](UlvParticleGroup& g) {
                 g.count = -1;
                 g.channels.clear();
             });
         },
         ImportBrokenFile, ""},
        {"RawOffsetRunsPastBlock", [] { return withGroup([](UlvParticleGroup& g) { g.channels[0].offset = 1; }); },
         ImportBrokenFile, ""},
        {"OffsetBelowMinusOne", [] { return withGroup([](UlvParticleGroup& g) { g.channels[0].offset = -2; }); },
         ImportBrokenFile, ""},
        {"CompressedOffsetAtBlockEnd",
         [] { return withGroup([](UlvParticleGroup& g) { g.channels[0].offset = 1000; }, true); }, ImportBrokenFile,
         ""},
        {"CompressedStreamUndecodable",
         [] { return withGroup([](UlvParticleGroup& g) { g.channels[0].stored = Bytes(12, 0x5C); }, true); },
         ImportBrokenFile, ""},
        {"CompressedStreamTooFewFloats",
         [] {
             return withGroup(
                 [](UlvParticleGroup& g) {
                     // Four floats, where two particles need six positions: the stream decodes but
                     // comes up short.
                     const float v[4] = {1, 2, 3, 4};
                     g.channels[0].stored = writeStream(v, 4, 2, ZoneParams{20});
                 },
                 true);
         },
         ImportBrokenFile, ""},
        // The decoder refuses a zone count beyond its output before sizing
        // anything for it, without a message: no allocation failed. A
        // negative count is a failed sizing: the array's negative-size line,
        // then the decoder's.
        {"CodedZoneCountBeyondOutput", [] { return sectionWithZoneClaiming(1 << 30); }, ImportBrokenFile,
         ""},
        {"CodedZoneCountJustBeyondOutput", [] { return sectionWithZoneClaiming(7); }, ImportBrokenFile, ""},
        {"CodedZoneCountNegative", [] { return sectionWithZoneClaiming(-(1 << 21)); }, ImportBrokenFile,
         "[ERROR] TrxArray SetSize() with a negative newsz!\nCan't allocate -2 MB for decompression"},
        {"UnknownGroupTag", [] { return withGroup([](UlvParticleGroup& g) {
                                     // Tags are appended after the group's usual fields; the read
                                     // stops on the first one it does not handle.
                                     g.extraTags = {7, 0, 0, 0};
                                 }); },
         ImportBrokenFile, "19\n"},
        {"IdSizePastEnd", [] { return withGroup([](UlvParticleGroup& g) { g.idSize = 1 << 30; }); }, ImportBrokenFile,
         "x161\n", ImportBrokenFile, "x162\n"},
        {"IdSizeNegative", [] { return withGroup([](UlvParticleGroup& g) { g.idSize = -1; }); }, ImportBrokenFile,
         "[ERROR] TrxArray SetSize() with a negative newsz!\n", ImportBrokenFile, ""},
        {"IdBlockRunsOut",
         [] {
             // A valid ID block loses its last six bytes, so decoding runs out mid-stream; a
             // header-only read does not decode IDs and gives ImportOk.
             return withGroup([](UlvParticleGroup& g) {
                 Bytes b = idSymbolBlock(*g.ids);
                 b.resize(b.size() - 6);
                 g.idBytes = b;
             });
         },
         ImportBrokenFile, "", ImportOk, ""},
        // A one-entry table decodes any number of IDs from a few bytes.
        {"IdCountOutOfProportion",
         [] {
             // Channels are cleared so the ID block is the only data sized by the 200 million
             // count.
             return withGroup([](UlvParticleGroup& g) {
                 g.count = 200000000;
                 g.channels.clear();
                 g.idBytes = oneEntrySymbolBlock(0);
             });
         },
         ImportBrokenFile, "", ImportOk, ""},
        // Positions stored by chunk 1002 would be scanned for a count the
        // section gives without any data of its own.
        {"SectionCountOverChunkPositions",
         [] {
             // The compressed chunk holds the real two particles (no IDs); the section adds group
             // "s", which claims 200 million particles and has no channels.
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
         ImportBrokenFile, "", ImportOk, ""},
        // A constant zone decodes any number of floats from nine bytes.
        {"CompressedCountOutOfProportion",
         [] {
             return withGroup(
                 [](UlvParticleGroup& g) {
                     // 100 million particles times three position floats is exactly the zone's 300
                     // million, so the counts agree and only the size out of proportion to the
                     // file is at fault; with no headerStatus, a header-only read must refuse it
                     // too.
                     g.count = 100000000;
                     g.ids.reset();
                     g.channels[0].stored = constantZone(300000000, 1.0f);
                 },
                 true);
         },
         ImportBrokenFile, ""},
    };
    return cases;
}

// Each test gets its own temporary folder for the file it writes.
class ImportUlvBrokenTest : public ::testing::TestWithParam<BrokenCase> {
protected:
    TempFolder folder_;
};

// The frame as a failed read must leave it: reset, and otherwise as before.
void expectNothingKept(TarvelFrameData& frame)
{
    // A fresh frame's values, except resolution[0]: the test sets it to 7 before the read, so 7
    // afterwards shows a failed read left resolution as it was; channelValues[2] at -1 shows the
    // file's 9 was not kept.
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
    // Marker checked by expectNothingKept.
    frame.resolution[0] = 7;
    // Descriptors before the read; the same count afterwards shows the file was closed on the
    // failing path.
    const int fds = openDescriptorCount();
    // A two-second bound catches reads that loop, such as a chunk whose size leads back to its own
    // id, or that decompress counts out of proportion.
    const auto start = std::chrono::steady_clock::now();
    // false asks for a whole read; the header-only test passes true.
    const int status = importBytes(bytes, folder_.file("broken.ulv"), frame, false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(status, c.status);
    EXPECT_LT(seconds, 2.0);
    EXPECT_EQ(openDescriptorCount(), fds);
    EXPECT_EQ(registeredPathCount(), 0);
    EXPECT_EQ(log.text(), c.logged);
    // Only broken-file results are checked for an untouched frame and the debug line;
    // ImportNoFooter, ImportCannotOpen and ImportOk cases skip this.
    if (status == ImportBrokenFile) {
        expectNothingKept(frame);
        const std::string line =
            "TarvelFrameData::ImportUlv broken file. File is: " + folder_.file("broken.ulv") + "\n";
        // Exactly once per failed read.
        EXPECT_EQ(debug.count(line), 1);
    }
}

// Header-only reads check the same sizes, except in the bulk data they skip.
TEST_P(ImportUlvBrokenTest, HeaderOnlyGivesItsStatus)
{
    const BrokenCase& c = GetParam();
    const Bytes bytes = c.make();
    LogFileCapture log;
    TarvelFrameData frame;
    const int status = importBytes(bytes, folder_.file("broken.ulv"), frame, true);
    // headerStatus -1 means the header-only read must match the whole read in both status and log
    // text.
    EXPECT_EQ(status, c.headerStatus < 0 ? c.status : c.headerStatus);
    EXPECT_EQ(log.text(), c.headerStatus < 0 ? c.logged : c.headerLogged);
    EXPECT_EQ(registeredPathCount(), 0);
}

// Each instance is named after its case, e.g.
// Files/ImportUlvBrokenTest.GivesItsStatusAndKeepsNothing/EmptyFile; every case name is plain
// letters and digits, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Files, ImportUlvBrokenTest, ::testing::ValuesIn(brokenCases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& i) { return std::string(i.param.name); });

class ImportUlvFailureTest : public ::testing::Test {
protected:
    TempFolder folder_;
};

TEST_F(ImportUlvFailureTest, TruncatedFilesFailOnTheirFooter)
{
    // Every prefix of a valid file, from 0 to size - 1 bytes: n = 7 fails seeking the magic
    // (ImportBrokenFile), and n = 8 onwards reaches the footer search and gives ImportNoFooter.
    const Bytes whole = buildUlv(baseFrame());
    const int fds = openDescriptorCount();
    for (size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        TarvelFrameData frame;
        // The cast makes the offset a signed iterator difference.
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        EXPECT_EQ(importBytes(cut, folder_.file("cut.ulv"), frame, false), n < 8 ? ImportBrokenFile : ImportNoFooter);
    }
    EXPECT_EQ(openDescriptorCount(), fds);
    EXPECT_EQ(registeredPathCount(), 0);
}

// A named pipe without a writer would block the open for ever: it is refused
// at once, with or without retries, like a file that cannot be opened.
TEST_F(ImportUlvFailureTest, NamedPipeCannotOpenWithoutBlocking)
{
    const std::string fifo = folder_.file("pipe.ulv");
    // A FIFO, mode 0600, whose write end nobody opens.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int fds = openDescriptorCount();
    // Both values of ImportUlv's second argument must give ImportCannotOpen without waiting.
    for (bool singleTry : {true, false}) {
        SCOPED_TRACE(singleTry);
        TarvelFrameData frame;
        // Run on another thread so a blocked open cannot hang the test; frame and fifo are
        // captured by reference and stay alive until get() below.
        auto import = std::async(std::launch::async, [&] { return frame.ImportUlv(fifo.c_str(), singleTry, false); });
        if (import.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Blocked in the open: a writer end lets it go on so the test can end.
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            // A non-blocking write open on a FIFO succeeds only while a reader is waiting, so this
            // releases a blocked import; closing it leaves the reader at end of file.
            if (writer >= 0) close(writer);
            ADD_FAILURE() << "the import blocked on the named pipe";
        }
        // get() waits for the import in either branch, so the captured references are never left
        // dangling.
        EXPECT_EQ(import.get(), ImportCannotOpen);
    }
    EXPECT_EQ(openDescriptorCount(), fds);
    EXPECT_EQ(registeredPathCount(), 0);
}

TEST_F(ImportUlvFailureTest, NegativeGridWordsLogsItsMessage)
{
    DebugCapture debug;
    TarvelFrameData frame;
    // A negative grid word count; this case checks the debug message, which the table cases do not
    // capture.
    const Bytes b = withFrame([](UlvFrame& f) { f.overrides.gridWords = -1; });
    EXPECT_EQ(importBytes(b, folder_.file("w.ulv"), frame, false), ImportBrokenFile);
    EXPECT_EQ(debug.count("TarvelFrameData::ImportUlv bad comprDataSzInts!"), 1);
}

TEST_F(ImportUlvFailureTest, FailedSizingOfTheGroupArrayIsBroken)
{
    UlvFrame f;
    f.directory = UlvParticleDirectory{};
    // 64 directory entries give the group array a distinct size, 64 * sizeof(PGroup), which the
    // injected failure is matched on.
    for (int i = 0; i < 64; ++i) f.directory->entries.push_back({"d", 1, 0, 0, std::nullopt});
    const Bytes b = buildUlv(f);
    TarvelFrameData frame;
    {
        // Fails one no-throw allocation of exactly that size; the inner scope ends the injection
        // before the retry below.
        KUtils::ScopedAllocFailures fail(1, KUtils::kAllocSiteNoThrow, 64 * sizeof(PGroup));
        EXPECT_EQ(importBytes(b, folder_.file("g.ulv"), frame, false), ImportBrokenFile);
        // Confirms the injected failure was actually met, so the broken status comes from it.
        EXPECT_EQ(KUtils::injectedAllocFailures(), 1);
    }
    EXPECT_EQ(frame.particleGroups.count, 0);
    // The same frame read again with no injection gets all 64 groups, so the failed read left it
    // reusable.
    EXPECT_EQ(importBytes(b, folder_.file("g.ulv"), frame, false), ImportOk);
    EXPECT_EQ(frame.particleGroups.count, 64);
}

TEST_F(ImportUlvFailureTest, FailedStorageOfCompressedChannelIsBroken)
{
    UlvFrame f;
    UlvParticleGroup g;
    g.name = "big";
    g.count = 4096;
    // 4096 particles with one word each in channel 2: 4096 * 4 bytes, the size the injector fails.
    g.channels.push_back(makeParticleChannel(2, std::vector<uint32_t>(4096, 5u)));
    f.compressedGroups = std::vector<UlvParticleGroup>{g};
    const Bytes b = buildUlv(f);
    TarvelFrameData frame;
    // The injection lasts to the end of the test.
    KUtils::ScopedAllocFailures fail(1, KUtils::kAllocSiteNoThrow, 4096 * 4);
    EXPECT_EQ(importBytes(b, folder_.file("c.ulv"), frame, false), ImportBrokenFile);
    EXPECT_EQ(frame.particleGroups.count, 0);
}

TEST_F(ImportUlvFailureTest, RegistryExceptionLeavesTheFileClosed)
{
    const std::string path = folder_.file("r.ulv");
    ASSERT_TRUE(writeUlvFile(path, baseFrame()));
    // With the registry filled first, one failing no-throw allocation makes the import throw
    // ExceptionMsg; the checks below show the file was closed and the path not left registered.
    const trxtest::RegistryFill fill;
    ASSERT_TRUE(fill.filled());
    const int fds = openDescriptorCount();
    TarvelFrameData frame;
    {
        KUtils::ScopedAllocFailures fail(1, KUtils::kAllocSiteNoThrow);
        EXPECT_THROW(frame.ImportUlv(path.c_str(), true, false), KUtils::ExceptionMsg);
    }
    EXPECT_EQ(openDescriptorCount(), fds);
    // The registry is read under the global lock, entered and left by hand around contains.
    KUtils::CriticalSection& lock = KUtils::globalLock();
    lock.enter();
    EXPECT_FALSE(TarvelFrame::openFileRegistry().contains(path.c_str()));
    lock.leave();
    // Once the injection scope has ended, the same path imports normally.
    EXPECT_EQ(frame.ImportUlv(path.c_str(), true, false), ImportOk);
}

} // namespace
