// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/ConvertedFileTest.cpp
/// @brief The VDB files the converter writes from cache frames, read back
///        with OpenVDB and compared with the frames' decoded channels.
#include <openvdb/openvdb.h>
#include <openvdb/io/Stream.h>

#include "cache/SdkEntries.h"
#include "gridshift/VdbGrids.h"
#include "tests/gridshift/ConverterRun.h"
#include "tests/support/FailingNew.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using trxtest::ConverterTest;

struct FrameSize {
    int nx, ny, nz;
};

class ConvertedFile : public ConverterTest {
protected:
    static void SetUpTestSuite() { gridshift::initializeOpenVdb(); }
};

// Frames of two sizes (one spanning several leaves, partly filled) convert
// to files whose nine grids come in the export's order, each with every
// voxel of the box active and holding exactly the value the frame decodes,
// the frame's index-to-world transform and the file's single metadata entry.
TEST_F(ConvertedFile, HoldsTheFrameChannelsVoxelForVoxel)
{
    const FrameSize sizes[] = {{4, 3, 2}, {19, 9, 11}};
    for (int f = 0; f < 2; ++f) {
        writeFrame("src_" + std::to_string(f) + ".ulv", trxtest::fixtureFrame(sizes[f].nx, sizes[f].ny, sizes[f].nz, f));
    }
    const trxtest::ConverterResult r = run({"-srcfile", "@/src_#.ulv", "-dstfile", "@/dst_#.vdb", "-end", "1", "-silent"});
    ASSERT_EQ(r.output, "");
    ASSERT_EQ(r.exitCode, 0);

    const std::vector<std::string> names = {"Smoke_trx",     "Temperature_trx", "Fuel_trx",   "VelocityX_trx", "VelocityY_trx",
                                            "VelocityZ_trx", "ColorR_trx",      "ColorG_trx", "ColorB_trx"};
    const int channels[] = {2, 1, 10, 4, 5, 6, 7, 8, 9};
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const FrameSize size = sizes[f];
        std::ifstream in(at("dst_" + std::to_string(f) + ".vdb"), std::ios::binary);
        openvdb::io::Stream stream(in, /*delayLoad=*/false);
        const openvdb::MetaMap::Ptr meta = stream.getMetadata();
        ASSERT_EQ(meta->metaCount(), 1u);
        EXPECT_EQ(meta->metaValue<openvdb::Int32>("TarvelVDBVer"), 0);
        const openvdb::GridPtrVec grids = *stream.getGrids();
        ASSERT_EQ(grids.size(), names.size());

        IUlv* frame = newIUlv(at("src_" + std::to_string(f) + ".ulv").c_str());
        ASSERT_NE(frame, nullptr);
        for (size_t g = 0; g < grids.size(); ++g) {
            SCOPED_TRACE(names[g]);
            EXPECT_EQ(grids[g]->getName(), names[g]);
            const openvdb::FloatGrid::Ptr grid = openvdb::gridPtrCast<openvdb::FloatGrid>(grids[g]);
            ASSERT_TRUE(grid);
            EXPECT_EQ(grid->background(), 0.0f);
            EXPECT_EQ(grid->activeVoxelCount(), static_cast<openvdb::Index64>(size.nx) * size.ny * size.nz);
            EXPECT_EQ(grid->evalActiveVoxelBoundingBox(),
                      openvdb::CoordBBox(openvdb::Coord(0), openvdb::Coord(size.nx - 1, size.ny - 1, size.nz - 1)));
            const float* decoded = frame->getChannel(channels[g]);
            ASSERT_NE(decoded, nullptr);
            const openvdb::FloatGrid::ConstAccessor acc = grid->getConstAccessor();
            int mismatches = 0;
            for (int z = 0; z < size.nz; ++z) {
                for (int y = 0; y < size.ny; ++y) {
                    for (int x = 0; x < size.nx; ++x) {
                        const float expected = decoded[x + size.nx * (y + size.ny * z)];
                        if (acc.getValue(openvdb::Coord(x, y, z)) != expected) ++mismatches;
                    }
                }
            }
            EXPECT_EQ(mismatches, 0);

            // World = corner + index / 4, the corner at (-1, 2, 0.5).
            const openvdb::Vec3d world = grid->transform().indexToWorld(openvdb::Vec3d(2, 1, 3));
            EXPECT_NEAR(world.x(), -0.5, 1e-6);
            EXPECT_NEAR(world.y(), 2.25, 1e-6);
            EXPECT_NEAR(world.z(), 1.25, 1e-6);
            EXPECT_NEAR(grid->voxelSize().x(), 0.25, 1e-9);
        }
        deleteIUlv(frame);
    }
}

// Memory that runs out inside OpenVDB while a frame's grids are built (here:
// the first tree node of the frame's first grid) fails that frame with the
// write-failure line and no file; the next frame converts.
TEST_F(ConvertedFile, AllocationFailureInOpenVdbFailsOnlyThatFrame)
{
    if (!trxtest::failingNewAvailable()) GTEST_SKIP() << "this run-time owns operator new";
    for (int f = 0; f < 3; ++f) writeFrame("a_" + std::to_string(f) + ".ulv", trxtest::fixtureFrame(4, 3, 2, f));
    using TopNode = openvdb::FloatTree::RootNodeType::ChildNodeType;
    constexpr int kGridsPerFrame = 9;  // one top node each
    trxtest::ConverterResult r;
    {
        const trxtest::ScopedFailingNew failing(sizeof(TopNode), kGridsPerFrame);
        r = run({"-srcfile", "@/a_#.ulv", "-dstfile", "@/b_#.vdb", "-end", "2", "-silent"});
        EXPECT_GT(trxtest::matchingNewCount(), kGridsPerFrame);
    }
    EXPECT_EQ(r.output, "An error has been encountered while converting frame 2: Unable to write to destination file\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(std::filesystem::exists(at("b_0.vdb")));
    EXPECT_FALSE(std::filesystem::exists(at("b_1.vdb")));
    EXPECT_TRUE(std::filesystem::exists(at("b_2.vdb")));
}

// A frame of nx x ny x nz voxels whose only channel, the smoke, holds 0.5
// everywhere (one constant zone).
trxtest::UlvFrame smokeFrame(int nx, int ny, int nz)
{
    trxtest::UlvFrame frame;
    frame.writeGrid = true;
    frame.nx = nx;
    frame.ny = ny;
    frame.nz = nz;
    frame.transform = trxtest::fixtureTransform();
    trxtest::UlvGridChannel smoke;
    smoke.channel = 2;
    smoke.form = trxtest::GridForm::Stored;
    smoke.stored = trxtest::constantZone(nx * ny * nz, 0.5f);
    frame.grids.push_back(smoke);
    return frame;
}

struct MemoryCase {
    const char* name;
    std::size_t ceiling;  // bytes above what is held when the run starts
    const char* line;     // the failed frame's error text
};

// Memory that runs out in the middle frame of three (a ceiling on what may
// be held, which its column of 1 x 1 x 2^20 voxels passes: 4 MB dense,
// 131072 leaves of 2 KB in OpenVDB) fails that frame with its error line:
// while its channel is expanded, or part-way through its grid, whose
// half-built tree is then given back with no memory left to do it with. The
// frames on either side convert, and the run exits with 2.
TEST_F(ConvertedFile, MemoryRunningOutFailsOnlyThatFrame)
{
    if (!trxtest::failingNewAvailable()) GTEST_SKIP() << "this run-time owns operator new";
    writeFrame("a_0.ulv", smokeFrame(4, 3, 2));
    writeFrame("a_1.ulv", smokeFrame(1, 1, 1 << 20));
    writeFrame("a_2.ulv", smokeFrame(4, 3, 2));
    const MemoryCase cases[] = {
        {"expanding the channel", std::size_t{2} << 20, "Unable to expand a source channel"},
        {"building the grid", std::size_t{32} << 20, "Unable to write to destination file"},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int f = 0; f < 3; ++f) std::filesystem::remove(at("b_" + std::to_string(f) + ".vdb"));
        trxtest::ConverterResult r;
        {
            const trxtest::ScopedNewCeiling ceiling(c.ceiling);
            r = run({"-srcfile", "@/a_#.ulv", "-dstfile", "@/b_#.vdb", "-end", "2", "-silent"});
            EXPECT_GT(trxtest::refusedNewCount(), 0);
        }
        EXPECT_EQ(r.output, std::string("An error has been encountered while converting frame 2: ") + c.line + "\n");
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(std::filesystem::exists(at("b_0.vdb")));
        EXPECT_FALSE(std::filesystem::exists(at("b_1.vdb")));
        EXPECT_TRUE(std::filesystem::exists(at("b_2.vdb")));
    }
}

} // namespace
