// SPDX-License-Identifier: Apache-2.0
/// @file tests/mistport/ImportMemoryTest.cpp
/// @brief What a full import asks for, against what the header-only open
///        tells: the frame's grids plus one layer's dense size, however many
///        names reach a layer, whatever else the file stores beside it and
///        whatever its sparse blocks cost.
///
/// The reader passes every buffer that file data sizes through the
/// library's allocation hook, as the frame's grids are, so the hook's count
/// of requested bytes is what the import asks for in all.
#include "mistport/FrameImport.h"

#include "cache/TarvelFrameData.h"
#include "core/Alloc.h"
#include "tests/support/F3DImportFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using mistport::importFrameF3D;
using trxtest::F3DFixtureBox;
using trxtest::F3DFixtureLayer;
using trxtest::F3DFixtureMapping;
using trxtest::F3DFixtureType;
using trxtest::F3DMappings;

namespace {

using Frame = trxtest::F3DImportFrame;

/// What the sparse reader holds besides a layer's dense storage: one slice
/// of block flags and empty values and one batch of small block rows.
constexpr uint64_t kSparseSlices = 128 * 1024;

double voxelValue(int i, int j, int k, int c) { return 0.25 * i - 1.5 * j + 3.0 * k + 10.0 * c + 0.5; }

F3DFixtureBox cube(int n) { return F3DFixtureBox{{0, 0, 0}, {n - 1, n - 1, n - 1}}; }

F3DFixtureMapping unitMapping(int n) { return F3DFixtureMapping::scaleTranslate(n, n, n, 0, 0, 0); }

F3DFixtureLayer denseLayer(const std::string& name, int n, std::function<double(int, int, int, int)> value)
{
    return trxtest::f3dDenseLayer(name, cube(n), 1, F3DFixtureType::Float, std::move(value));
}

F3DFixtureLayer sparseLayer(const std::string& name, int n, int blockOrder,
                            std::function<double(int, int, int, int)> value)
{
    F3DFixtureLayer layer = denseLayer(name, n, std::move(value));
    layer.className = "SparseField";
    layer.blockOrder = blockOrder;
    return layer;
}

std::vector<std::string> names(const std::string& prefix, int count)
{
    std::vector<std::string> out;
    for (int n = 1; n <= count; ++n) out.push_back(prefix + std::to_string(n));
    return out;
}

class ImportMemory : public trxtest::F3DFileTest {};

} // namespace

// Each file's full import asks, over all its requests, for no more than the
// grids of the channels it fills (of the resolution the header-only open
// reports) and the dense size of one layer. Before, every link of a layer
// was read again, every layer of a type was read whether a mapping named
// it or not, and an empty sparse block cost 13 bytes. The frame holds what
// a dense twin of the file gives, voxel for voxel.
TEST_F(ImportMemory, FullOpenAsksForTheGridsAndOneLayer)
{
    constexpr int kSize = 32;
    constexpr uint64_t kLayerBytes = uint64_t(kSize) * kSize * kSize * sizeof(float);
    const auto zero = [](int, int, int, int) { return 0.0; };
    // A few voxels apart from the rest: most blocks of order 0 stay empty.
    const auto spots = [](int i, int j, int k, int) { return (i * 7 + j * 3 + k) % 61 == 0 ? i + 0.5 : 0.0; };

    const std::string hardLinks = path("hard_links");
    ASSERT_TRUE(trxtest::writeF3DFile(hardLinks, "a.0", unitMapping(kSize), {denseLayer("density", kSize, voxelValue)}));
    ASSERT_TRUE(trxtest::f3dAddLinks(hardLinks, "/a.0/density", names("/a.0/density_", 40), false));

    const std::string softLinks = path("soft_links");
    ASSERT_TRUE(trxtest::writeF3DFile(softLinks, "a.0", unitMapping(kSize), {denseLayer("density", kSize, voxelValue)}));
    ASSERT_TRUE(trxtest::f3dAddLinks(softLinks, "/a.0/density", names("/a.0/density_", 40), true));

    // One partition reached under 40 more partition names, each holding the
    // same "density".
    const std::string partitionLinks = path("partition_links");
    ASSERT_TRUE(
        trxtest::writeF3DFile(partitionLinks, "a.0", unitMapping(kSize), {denseLayer("density", kSize, voxelValue)}));
    ASSERT_TRUE(trxtest::f3dAddLinks(partitionLinks, "/a.0", names("/b", 40), false));

    // A 4^3 "density" beside an empty sparse 40^3 layer of block order 0
    // that no mapping names.
    const std::string unmapped = path("unmapped_sparse");
    ASSERT_TRUE(trxtest::writeF3DFile(unmapped, "a.0", unitMapping(4),
                                      {denseLayer("density", 4, voxelValue), sparseLayer("ignored", 40, 0, zero)}));

    // Mapped sparse layers: blocks of one voxel, mostly empty; and one block
    // of 64^3 voxels over a 9^3 window.
    const std::string orderZero = path("order_zero");
    ASSERT_TRUE(trxtest::writeF3DFile(orderZero, "a.0", unitMapping(40), {sparseLayer("density", 40, 0, spots)}));
    const std::string orderZeroTwin = path("order_zero_twin");
    ASSERT_TRUE(trxtest::writeF3DFile(orderZeroTwin, "a.0", unitMapping(40), {denseLayer("density", 40, spots)}));
    F3DFixtureLayer bigBlock = sparseLayer("density", 9, 6, voxelValue);
    bigBlock.compress = true;
    const std::string largeBlock = path("large_block");
    ASSERT_TRUE(trxtest::writeF3DFile(largeBlock, "a.0", unitMapping(9), {bigBlock}));
    const std::string largeBlockTwin = path("large_block_twin");
    ASSERT_TRUE(trxtest::writeF3DFile(largeBlockTwin, "a.0", unitMapping(9), {denseLayer("density", 9, voxelValue)}));

    const std::string denseTwin = path("dense_twin");
    ASSERT_TRUE(trxtest::writeF3DFile(denseTwin, "a.0", unitMapping(kSize), {denseLayer("density", kSize, voxelValue)}));
    const std::string smallTwin = path("small_twin");
    ASSERT_TRUE(trxtest::writeF3DFile(smallTwin, "a.0", unitMapping(4), {denseLayer("density", 4, voxelValue)}));

    const F3DMappings one{{2, "density"}};
    // Three channels from three names of one stored layer: it is read once.
    const F3DMappings threeNames{{2, "density"}, {3, "density_1"}, {4, "density_40"}};
    const F3DMappings twinOfThree{{2, "density"}, {3, "density"}, {4, "density"}};
    const struct {
        const char* name;
        std::string file;
        const F3DMappings& mappings;
        uint64_t layerBytes; // the dense size of the largest layer read
        std::string twin;    // a file of the same voxels, stored densely once
        const F3DMappings& twinMappings;
    } cases[] = {
        {"a layer hard-linked under 40 more names", hardLinks, threeNames, kLayerBytes, denseTwin, twinOfThree},
        {"a layer soft-linked under 40 more names", softLinks, threeNames, kLayerBytes, denseTwin, twinOfThree},
        {"a partition linked under 40 more names", partitionLinks, one, kLayerBytes, denseTwin, one},
        {"an unmapped empty sparse layer of block order 0", unmapped, one, 4 * 4 * 4 * sizeof(float), smallTwin, one},
        {"a mapped sparse layer of block order 0", orderZero, one, 40 * 40 * 40 * sizeof(float), orderZeroTwin, one},
        {"a sparse block far larger than its window", largeBlock, one, 9 * 9 * 9 * sizeof(float), largeBlockTwin, one},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frame header;
        ASSERT_EQ(importFrameF3D(c.file.c_str(), &header.data, 1, c.mappings.data(), c.mappings.count()), 0);
        int channels = 0;
        for (int ch = 0; ch < 32; ++ch) channels += (header.data.channelMask >> ch) & 1;
        const uint64_t gridBytes = uint64_t(header.voxels()) * sizeof(float);

        Frame full;
        KUtils::AllocCounts counts;
        {
            KUtils::ScopedAllocCount counting;
            ASSERT_EQ(importFrameF3D(c.file.c_str(), &full.data, 0, c.mappings.data(), c.mappings.count()), 0);
            counts = counting.counts();
        }
        EXPECT_LE(counts.bytes, channels * gridBytes + c.layerBytes + kSparseSlices)
            << channels << " grids of " << gridBytes << " bytes, a layer of " << c.layerBytes;
        EXPECT_EQ(full.data.channelMask, header.data.channelMask);

        Frame twin;
        ASSERT_EQ(importFrameF3D(c.twin.c_str(), &twin.data, 0, c.twinMappings.data(), c.twinMappings.count()), 0);
        ASSERT_EQ(std::memcmp(full.data.resolution, twin.data.resolution, sizeof full.data.resolution), 0);
        EXPECT_EQ(std::memcmp(full.data.transform, twin.data.transform, sizeof full.data.transform), 0);
        for (int ch = 0; ch < 32; ++ch) {
            if (!twin.present(ch)) continue;
            ASSERT_TRUE(full.present(ch)) << ch;
            EXPECT_EQ(std::memcmp(full.grid(ch), twin.grid(ch), size_t(full.voxels()) * sizeof(float)), 0) << ch;
        }
    }
}

// A layer whose voxels cannot be stored ends the import with 6, and the
// grids the import made for it are given back.
TEST_F(ImportMemory, LayerWithoutMemoryGivesSixAndNoGrids)
{
    const std::string file = path("no_memory");
    ASSERT_TRUE(trxtest::writeF3DFile(file, "a.0", unitMapping(16),
                                      {trxtest::f3dDenseLayer("vel", cube(16), 3, F3DFixtureType::Float, voxelValue)}));
    const F3DMappings mappings{{2, "vel(x)"}, {3, "vel(y)"}};
    Frame frame;
    ::testing::internal::CaptureStdout();
    {
        // Only the layer's three components ask for more than a grid's 16 KB.
        KUtils::ScopedAllocFailures failures(-1, KUtils::kAllocSiteNoThrow, 2 * 16 * 16 * 16 * sizeof(float));
        EXPECT_EQ(importFrameF3D(file.c_str(), &frame.data, 0, mappings.data(), mappings.count()), 6);
        EXPECT_EQ(KUtils::injectedAllocFailures(), 1);
    }
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("out of memory"), std::string::npos);
    for (int ch : {2, 3}) {
        EXPECT_FALSE(frame.present(ch)) << ch;
        EXPECT_EQ(frame.data.channels[ch].holder, nullptr) << ch;
    }
}
