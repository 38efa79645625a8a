// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/VdbExportTest.cpp
/// @brief Files written by writeVdbFile, read back with OpenVDB: grids, order,
///        voxels, transform, metadata, and the failure statuses.
#include <openvdb/openvdb.h>
#include <openvdb/io/Stream.h>

#include "gridshift/VdbGrids.h"
#include "tests/gridshift/FileSizeLimit.h"
#include "tests/gridshift/VdbTestFiles.h"
#include "tests/support/DenseTestFrame.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using gridshift::kVdbExportChannelFailed;
using gridshift::kVdbExportOk;
using gridshift::kVdbExportWriteFailed;
using trxtest::DenseTestFrame;
using Failure = DenseTestFrame::Failure;
using Names = std::vector<std::string>;
using SeekCall = platform::DescriptorOutputBuffer::SeekCall;

// Distinct, exactly representable values per channel and voxel.
float voxelValue(int channel, int x, int y, int z)
{
    return static_cast<float>(channel * 100000 + x + 100 * y + 10000 * z);
}

void fillChannels(DenseTestFrame& frame, const std::vector<int>& channels)
{
    for (int c : channels) frame.fillChannel(c, [c](int x, int y, int z) { return voxelValue(c, x, y, z); });
}

uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

struct VdbContents {
    openvdb::GridPtrVec grids;
    openvdb::MetaMap::Ptr meta;
    Names names() const
    {
        Names n;
        for (const auto& g : grids) n.push_back(g->getName());
        return n;
    }
};

// Reads every grid in file order (io::File lists its grids by name; a stream
// reads them as they come).
VdbContents readVdb(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    openvdb::io::Stream stream(in, /*delayLoad=*/false);
    VdbContents contents;
    contents.meta = stream.getMetadata();
    contents.grids = *stream.getGrids();
    return contents;
}

const Names kAllNames = {"Smoke_trx",     "Temperature_trx", "Fuel_trx",   "VelocityX_trx", "VelocityY_trx",
                         "VelocityZ_trx", "ColorR_trx",      "ColorG_trx", "ColorB_trx"};
// The channel each of kAllNames holds.
const int kAllChannels[] = {2, 1, 10, 4, 5, 6, 7, 8, 9};

class VdbExport : public trxtest::ScratchDirTest {
protected:
    static void SetUpTestSuite() { gridshift::initializeOpenVdb(); }

    // Writes the frame and expects the status, and the old text of an
    // existing destination kept when the status is a failure. Each write
    // seeks with a call that `seeks` makes (lseek when it makes none).
    void expectFailure(DenseTestFrame& frame, int status,
                       const std::function<SeekCall()>& seeks = [] { return SeekCall(); })
    {
        const std::string kept = path("kept.vdb");
        trxtest::writeFileText(kept, "earlier file");
        EXPECT_EQ(gridshift::writeVdbFile(kept.c_str(), &frame, seeks()), status);
        const std::vector<char> bytes = trxtest::readFileBytes(kept);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "earlier file");

        const std::string fresh = path("fresh.vdb");
        EXPECT_EQ(gridshift::writeVdbFile(fresh.c_str(), &frame, seeks()), status);
        EXPECT_FALSE(std::filesystem::exists(fresh));
    }
};

// Every channel is present, most of them not exported. The nine grids come in
// file order, each with every voxel of the box active and the exact value of
// its own channel (zeros and -0 included), background 0, and the file carries
// the single metadata entry.
TEST_F(VdbExport, WritesTheNineGridsInOrderWithEveryVoxel)
{
    const int nx = 11, ny = 7, nz = 10;
    DenseTestFrame frame(nx, ny, nz);
    for (int c = 0; c < 22; ++c) fillChannels(frame, {c});
    frame.fillChannel(1, [](int, int, int) { return 0.0f; });       // a channel of zeros
    frame.fillChannel(2, [](int x, int y, int z) { return (x + y + z) % 3 ? voxelValue(2, x, y, z) : -0.0f; });

    ASSERT_EQ(gridshift::writeVdbFile(path("all.vdb").c_str(), &frame), kVdbExportOk);
    const VdbContents vdb = readVdb(path("all.vdb"));

    ASSERT_EQ(vdb.names(), kAllNames);
    for (size_t i = 0; i < vdb.grids.size(); ++i) {
        SCOPED_TRACE(kAllNames[i]);
        const auto grid = openvdb::gridPtrCast<openvdb::FloatGrid>(vdb.grids[i]);
        ASSERT_TRUE(grid);
        EXPECT_EQ(bitsOf(grid->background()), 0u);
        EXPECT_EQ(grid->activeVoxelCount(), static_cast<openvdb::Index64>(nx * ny * nz));
        EXPECT_EQ(grid->evalActiveVoxelBoundingBox(),
                  openvdb::CoordBBox(openvdb::Coord(0, 0, 0), openvdb::Coord(nx - 1, ny - 1, nz - 1)));
        const std::vector<float>& expected = frame.values(kAllChannels[i]);
        auto accessor = grid->getConstAccessor();
        size_t mismatches = 0;
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    const openvdb::Coord ijk(x, y, z);
                    const float want = expected[static_cast<size_t>(x + nx * (y + ny * z))];
                    if (!accessor.isValueOn(ijk) || bitsOf(accessor.getValue(ijk)) != bitsOf(want)) ++mismatches;
                }
        EXPECT_EQ(mismatches, 0u);
    }

    ASSERT_TRUE(vdb.meta);
    EXPECT_EQ(vdb.meta->metaCount(), 1u);
    const auto version = vdb.meta->getMetadata<openvdb::Int32Metadata>("TarvelVDBVer");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->value(), 0);

    // Channels outside the export are never expanded.
    for (int c : {0, 3, 11, 14, 15, 19, 21}) EXPECT_EQ(frame.channelRequests(c), 0) << c;
}

struct PresenceCase {
    const char* name;
    std::vector<int> channels;
    Names expected;
};

void PrintTo(const PresenceCase& c, std::ostream* os) { *os << c.name; }

class VdbExportPresence : public VdbExport, public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(VdbExportPresence, WritesTheGridsOfPresentChannelsAndCompleteTrios)
{
    const PresenceCase& c = GetParam();
    DenseTestFrame frame(5, 4, 3);
    fillChannels(frame, c.channels);
    ASSERT_EQ(gridshift::writeVdbFile(path("out.vdb").c_str(), &frame), kVdbExportOk);
    const VdbContents vdb = readVdb(path("out.vdb"));
    EXPECT_EQ(vdb.names(), c.expected);
    ASSERT_TRUE(vdb.meta);
    EXPECT_EQ(vdb.meta->metaValue<int32_t>("TarvelVDBVer"), 0);
    for (const auto& grid : vdb.grids) {
        EXPECT_EQ(openvdb::gridPtrCast<openvdb::FloatGrid>(grid)->activeVoxelCount(), 60u);
    }
}

const PresenceCase kPresenceCases[] = {
    {"SmokeAndVelocity", {2, 4, 5, 6}, {"Smoke_trx", "VelocityX_trx", "VelocityY_trx", "VelocityZ_trx"}},
    {"VelocityMissingZ", {2, 4, 5}, {"Smoke_trx"}},
    {"VelocityMissingX", {5, 6}, {}},
    {"ColourMissingG", {7, 9, 10}, {"Fuel_trx"}},
    {"ColourOnly", {9, 8, 7}, {"ColorR_trx", "ColorG_trx", "ColorB_trx"}},
    {"SinglesInFileOrder", {10, 1, 2}, {"Smoke_trx", "Temperature_trx", "Fuel_trx"}},
    {"NoneOfTheNine", {0, 3, 14, 15, 16, 17, 19, 20, 21}, {}},
    {"Nothing", {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Channels, VdbExportPresence, ::testing::ValuesIn(kPresenceCases),
                         [](const ::testing::TestParamInfo<PresenceCase>& info) { return info.param.name; });

// A resolution with a dimension of 0 (or below) gives grids without voxels.
TEST_F(VdbExport, EmptyBoxGivesGridsWithoutVoxels)
{
    for (const std::array<int, 3> res : {std::array<int, 3>{0, 4, 4}, std::array<int, 3>{4, 4, 0},
                                         std::array<int, 3>{-2, -2, 1}}) {
        DenseTestFrame frame(res[0], res[1], res[2]);
        fillChannels(frame, {2, 1});
        ASSERT_EQ(gridshift::writeVdbFile(path("empty.vdb").c_str(), &frame), kVdbExportOk);
        const VdbContents vdb = readVdb(path("empty.vdb"));
        ASSERT_EQ(vdb.names(), (Names{"Smoke_trx", "Temperature_trx"}));
        for (const auto& grid : vdb.grids) EXPECT_EQ(grid->activeVoxelCount(), 0u);
    }
}

// World to index scaled by 0.5 and moved by t: index to world is 2.0 on the
// diagonal and -2t in the translation row, exactly.
TEST_F(VdbExport, GridsCarryTheInvertedFrameTransform)
{
    DenseTestFrame frame(3, 3, 3);
    fillChannels(frame, {2, 4, 5, 6});
    frame.setTransform({0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 1.5f, -2.0f, 3.25f});
    ASSERT_EQ(gridshift::writeVdbFile(path("xf.vdb").c_str(), &frame), kVdbExportOk);
    const VdbContents vdb = readVdb(path("xf.vdb"));
    ASSERT_EQ(vdb.grids.size(), 4u);
    const openvdb::math::Mat4d expected(2.0, 0.0, 0.0, 0.0,  //
                                        0.0, 2.0, 0.0, 0.0,  //
                                        0.0, 0.0, 2.0, 0.0,  //
                                        -3.0, 4.0, -6.5, 1.0);
    for (const auto& grid : vdb.grids) {
        EXPECT_TRUE(grid->transform().isLinear());
        EXPECT_EQ(grid->transform().baseMap()->getAffineMap()->getMat4(), expected) << grid->getName();
    }
    // Each grid holds a transform object of its own.
    openvdb::GridPtrVec built;
    ASSERT_EQ(gridshift::buildVdbGrids(&frame, built), kVdbExportOk);
    EXPECT_NE(&built[0]->transform(), &built[1]->transform());
}

// A rotated, scaled and moved frame: the grid maps each voxel index to the
// world position that the frame maps back to it.
TEST_F(VdbExport, IndexToWorldUndoesTheFrameTransform)
{
    const std::array<float, 12> xf{0.8f, 0.6f, 0, -0.6f, 0.8f, 0, 0, 0, 4, 10, -5, 7.5f};
    DenseTestFrame frame(2, 2, 2);
    fillChannels(frame, {10});
    frame.setTransform(xf);
    ASSERT_EQ(gridshift::writeVdbFile(path("rot.vdb").c_str(), &frame), kVdbExportOk);
    const VdbContents vdb = readVdb(path("rot.vdb"));
    ASSERT_EQ(vdb.grids.size(), 1u);
    for (const openvdb::Vec3d ijk : {openvdb::Vec3d(0, 0, 0), openvdb::Vec3d(1, 2, 3), openvdb::Vec3d(-4, 7, 0.5)}) {
        const openvdb::Vec3d p = vdb.grids[0]->transform().indexToWorld(ijk);
        for (int col = 0; col < 3; ++col) {
            const double back = p[0] * xf[col] + p[1] * xf[3 + col] + p[2] * xf[6 + col] + xf[9 + col];
            EXPECT_NEAR(back, ijk[col], 1e-5) << ijk << " column " << col;
        }
    }
}

TEST_F(VdbExport, ReplacesAnExistingFile)
{
    const std::string out = path("out.vdb");
    trxtest::writeFileText(out, "not a VDB file, and longer than nothing");
    DenseTestFrame frame(2, 2, 2);
    fillChannels(frame, {1});
    ASSERT_EQ(gridshift::writeVdbFile(out.c_str(), &frame), kVdbExportOk);
    EXPECT_EQ(readVdb(out).names(), (Names{"Temperature_trx"}));
}

// The file is made beside the destination and renamed over it: afterwards
// the folder holds the destination alone, a new one with the permission bits
// that a plain create gives under the umask, a replaced one with its own.
TEST_F(VdbExport, LeavesOnlyTheDestinationWithItsPermissionBits)
{
    DenseTestFrame frame(3, 3, 3);
    fillChannels(frame, {2});
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask << (existing ? ", replacing" : ""));
            const std::string out = path("out.vdb");
            std::filesystem::remove(out);
            if (existing) {
                trxtest::writeFileText(out, "earlier file");
                std::filesystem::permissions(out, std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_write);
            }
            const mode_t saved = ::umask(mask);
            const int status = gridshift::writeVdbFile(out.c_str(), &frame);
            ::umask(saved);
            ASSERT_EQ(status, kVdbExportOk);
            EXPECT_EQ(readVdb(out).names(), (Names{"Smoke_trx"}));
            EXPECT_EQ(trxtest::folderEntries(dir_.string()), (Names{"out.vdb"}));
            struct stat st {};
            ASSERT_EQ(::stat(out.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, existing ? 0600 : 0666 & ~mask);
        }
    }
}

// The system refuses the bytes past half the file, as a disk that runs full
// does: status 2, an existing destination keeps its old content, a new one
// is not made, and no part of the file is left in the folder.
TEST_F(VdbExport, RefusedWriteLeavesTheDestinationAsItWas)
{
    DenseTestFrame frame(24, 24, 24);
    fillChannels(frame, {2, 1, 10});
    const std::string complete = path("complete.vdb");
    ASSERT_EQ(gridshift::writeVdbFile(complete.c_str(), &frame), kVdbExportOk);
    const uintmax_t size = std::filesystem::file_size(complete);
    ASSERT_GT(size, 64u * 1024u);  // half of it is more than a write buffer
    std::filesystem::remove(complete);

    const std::string kept = path("kept.vdb");
    const std::string fresh = path("fresh.vdb");
    trxtest::writeFileText(kept, "earlier file");
    {
        const trxtest::ScopedFileSizeLimit full(size / 2);
        EXPECT_EQ(gridshift::writeVdbFile(kept.c_str(), &frame), kVdbExportWriteFailed);
        EXPECT_EQ(gridshift::writeVdbFile(fresh.c_str(), &frame), kVdbExportWriteFailed);
    }
    const std::vector<char> bytes = trxtest::readFileBytes(kept);
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == "earlier file") << bytes.size() << " bytes";
    EXPECT_EQ(trxtest::folderEntries(dir_.string()), (Names{"kept.vdb"}));
}

// A destination reached through a symbolic link: the file it leads to is
// replaced and the link stays a link.
TEST_F(VdbExport, ReplacingKeepsALinkToTheDestination)
{
    std::filesystem::create_directory(path("real"));
    trxtest::writeFileText(path("real/out.vdb"), "earlier file");
    std::filesystem::create_symlink("real/out.vdb", path("link.vdb"));
    DenseTestFrame frame(2, 2, 2);
    fillChannels(frame, {10});
    ASSERT_EQ(gridshift::writeVdbFile(path("link.vdb").c_str(), &frame), kVdbExportOk);
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.vdb")));
    EXPECT_EQ(readVdb(path("real/out.vdb")).names(), (Names{"Fuel_trx"}));
    EXPECT_EQ(trxtest::folderEntries(path("real")), (Names{"out.vdb"}));
    EXPECT_EQ(trxtest::folderEntries(dir_.string()), (Names{"link.vdb", "real"}));
}

// The destination cannot be opened: OpenVDB's I/O error becomes status 2, and
// no folder is made on the way.
TEST_F(VdbExport, UnwritableDestinationIsAWriteFailure)
{
    DenseTestFrame frame(2, 2, 2);
    fillChannels(frame, {2});
    const std::string inMissingFolder = path("missing/out.vdb");
    EXPECT_EQ(gridshift::writeVdbFile(inMissingFolder.c_str(), &frame), kVdbExportWriteFailed);
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
    EXPECT_EQ(gridshift::writeVdbFile(dir_.string().c_str(), &frame), kVdbExportWriteFailed);
    EXPECT_TRUE(std::filesystem::is_directory(dir_));
}

// The system refuses the bytes (a full disk): the write is a failure, not a
// file reported as written.
TEST_F(VdbExport, RefusedWriteIsAWriteFailure)
{
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    DenseTestFrame frame(16, 16, 16);
    fillChannels(frame, {2, 1});
    EXPECT_EQ(gridshift::writeVdbFile("/dev/full", &frame), kVdbExportWriteFailed);
    // A device is written in place, never renamed over.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// lseek, counting its calls.
SeekCall countedSeek(int& calls)
{
    return [&calls](int fd, off_t offset, int whence) {
        ++calls;
        return ::lseek(fd, offset, whence);
    };
}

// lseek, except that call `failing` (from 1) fails with EIO.
SeekCall seekFailingAt(int failing)
{
    return [failing, calls = 0](int fd, off_t offset, int whence) mutable -> off_t {
        if (++calls != failing) return ::lseek(fd, offset, whence);
        errno = EIO;
        return -1;
    };
}

// A seek or a position query that the system refuses while the file is
// written fails the frame: status 2, an existing destination keeps its old
// content, a new one is not made, and nothing else is left. Each call of a
// complete write fails in turn: the writer stores the positions it asks for
// as the grids' offsets in the file, so one that it was not given would be
// stored as -1 in a file reported as written.
TEST_F(VdbExport, FailedSeekOrPositionQueryFailsTheFrame)
{
    DenseTestFrame frame(4, 4, 4);
    fillChannels(frame, {2, 1, 4, 5, 6});
    int calls = 0;
    ASSERT_EQ(gridshift::writeVdbFile(path("complete.vdb").c_str(), &frame, countedSeek(calls)), kVdbExportOk);
    EXPECT_EQ(readVdb(path("complete.vdb")).names().size(), 5u);
    ASSERT_GE(calls, 5);  // at least one for each grid's offsets
    std::filesystem::remove(path("complete.vdb"));

    for (int failing = 1; failing <= calls; ++failing) {
        SCOPED_TRACE(testing::Message() << "call " << failing << " of " << calls << " fails");
        expectFailure(frame, kVdbExportWriteFailed, [failing] { return seekFailingAt(failing); });
        EXPECT_EQ(trxtest::folderEntries(dir_.string()), (Names{"kept.vdb"}));
    }
}

struct FailureCase {
    const char* name;
    std::vector<int> channels;  // filled
    int failing;                // reported present, then fails
    Failure failure;
    int status;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class VdbExportChannelFailure : public VdbExport, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(VdbExportChannelFailure, FailsWithoutTouchingTheFile)
{
    const FailureCase& c = GetParam();
    DenseTestFrame frame(4, 4, 4);
    fillChannels(frame, c.channels);
    frame.setFailure(c.failing, c.failure);
    expectFailure(frame, c.status);
}

const FailureCase kFailureCases[] = {
    {"Smoke", {1, 10}, 2, Failure::Null, kVdbExportChannelFailed},
    {"LastSingle", {2, 1, 4, 5, 6}, 10, Failure::Null, kVdbExportChannelFailed},
    {"TrioMember", {2, 4, 5}, 6, Failure::Null, kVdbExportChannelFailed},
    {"ColourMember", {7, 9}, 8, Failure::Null, kVdbExportChannelFailed},
    // An allocation failure inside the frame's expansion is caught too.
    {"ThrowingChannel", {2, 1}, 10, Failure::Throw, kVdbExportWriteFailed},
};

INSTANTIATE_TEST_SUITE_P(Channels, VdbExportChannelFailure, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A failing channel that the export does not write changes nothing.
TEST_F(VdbExport, FailingChannelOutsideTheExportIsNotAsked)
{
    DenseTestFrame frame(2, 2, 2);
    fillChannels(frame, {2, 4, 5});
    frame.setFailure(3, Failure::Null);
    frame.setFailure(14, Failure::Null);
    ASSERT_EQ(gridshift::writeVdbFile(path("out.vdb").c_str(), &frame), kVdbExportOk);
    EXPECT_EQ(readVdb(path("out.vdb")).names(), (Names{"Smoke_trx"}));
    EXPECT_EQ(frame.channelRequests(3), 0);
    EXPECT_EQ(frame.channelRequests(4), 0);
}

struct TransformCase {
    const char* name;
    std::array<float, 12> xf;
};

void PrintTo(const TransformCase& c, std::ostream* os) { *os << c.name; }

class VdbExportBadTransform : public VdbExport, public ::testing::WithParamInterface<TransformCase> {};

// A transform without a usable inverse fails the frame with status 2 before
// any file is opened.
TEST_P(VdbExportBadTransform, IsAWriteFailureWithoutAFile)
{
    DenseTestFrame frame(3, 3, 3);
    fillChannels(frame, {2, 4, 5, 6});
    frame.setTransform(GetParam().xf);
    expectFailure(frame, kVdbExportWriteFailed);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

const TransformCase kTransformCases[] = {
    {"ZeroRow", {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
    {"AllZero", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"NaNEntry", {1, 0, 0, 0, kNaN, 0, 0, 0, 1, 0, 0, 0}},
    {"InfiniteTranslation", {1, 0, 0, 0, 1, 0, 0, 0, 1, kInf, 0, 0}},
    // Invertible in floats, but OpenVDB rejects the inverse (voxels of 1e-6)
    // as nearly singular with an error of its own that is not an I/O error.
    {"TinyVoxels", {1e6f, 0, 0, 0, 1e6f, 0, 0, 0, 1e6f, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Transforms, VdbExportBadTransform, ::testing::ValuesIn(kTransformCases),
                         [](const ::testing::TestParamInfo<TransformCase>& info) { return info.param.name; });

// buildVdbGrids alone: the transform is checked before any channel is asked.
TEST_F(VdbExport, SingularTransformAsksForNoChannel)
{
    DenseTestFrame frame(3, 3, 3);
    fillChannels(frame, {2});
    frame.setTransform({1, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0});
    openvdb::GridPtrVec grids;
    EXPECT_EQ(gridshift::buildVdbGrids(&frame, grids), kVdbExportWriteFailed);
    EXPECT_TRUE(grids.empty());
    EXPECT_EQ(frame.channelRequests(2), 0);
}

} // namespace
