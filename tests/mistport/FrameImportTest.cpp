// SPDX-License-Identifier: Apache-2.0
/// @file tests/mistport/FrameImportTest.cpp
/// @brief Importing fixture Field3D files into frames: every layer kind, the
///        resampling, the scale rules, the source kinds, header-only imports
///        and the imports that must fail.
#include "mistport/FrameImport.h"

#include "cache/TarvelFrameData.h"
#include "core/Alloc.h"
#include "mistport/F3DReader.h"
#include "mistport/LayerCollection.h"
#include "tests/support/F3DChunkEdits.h"
#include "tests/support/F3DImportFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <sys/stat.h>

using namespace mistport;
using trxtest::F3DFixtureBox;
using trxtest::F3DFixtureLayer;
using trxtest::F3DFixtureMapping;
using trxtest::F3DFixtureMeta;
using trxtest::F3DFixtureType;
using trxtest::F3DMappings;

namespace {

uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Values that are not integers and differ per voxel and component.
double voxelValue(int i, int j, int k, int c)
{
    return 0.1 * i + 1.7 * j - 3.3 * k + 100.25 * c + 0.01;
}

// nx voxels over nx world units: voxel size 1, voxel (i, j, k) at world (i, j, k).
F3DFixtureMapping unitMapping(int n)
{
    return F3DFixtureMapping::scaleTranslate(n, n, n, 0, 0, 0);
}

F3DFixtureBox cube(int lo, int hi)
{
    return F3DFixtureBox{{lo, lo, lo}, {hi, hi, hi}};
}

using Frame = trxtest::F3DImportFrame;

class FrameImport : public trxtest::F3DFileTest {};

} // namespace

// Each scalar and vector layer kind lands in its channels with the values
// the reader gives, bit for bit.
TEST_F(FrameImport, EveryLayerKindIsSampledBitExactly)
{
    const struct {
        const char* name;
        const char* className;
        int components;
        F3DFixtureType type;
    } kinds[] = {
        {"dense float", "DenseField", 1, F3DFixtureType::Float},
        {"dense half", "DenseField", 1, F3DFixtureType::Half},
        {"sparse float", "SparseField", 1, F3DFixtureType::Float},
        {"sparse half", "SparseField", 1, F3DFixtureType::Half},
        {"dense V3f", "DenseField", 3, F3DFixtureType::Float},
        {"dense V3h", "DenseField", 3, F3DFixtureType::Half},
        {"sparse V3f", "SparseField", 3, F3DFixtureType::Float},
        {"MAC V3f", "MACField", 3, F3DFixtureType::Float},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string file = path("kinds");
        F3DFixtureLayer layer = trxtest::f3dDenseLayer("field", cube(0, 9), kind.components, kind.type, voxelValue);
        layer.className = kind.className;
        layer.blockOrder = 2;
        ASSERT_TRUE(trxtest::writeF3DFile(file, "p.0", unitMapping(10), {layer}));

        F3DReader reader;
        ASSERT_EQ(reader.open(file.c_str()), F3DStatus::Ok);
        std::vector<std::unique_ptr<F3DLayer>> read;
        const F3DLayerKind layerKind = kind.components == 3 ? F3DLayerKind::Vector : F3DLayerKind::Scalar;
        const F3DDataType type = kind.type == F3DFixtureType::Half ? F3DDataType::Half : F3DDataType::Float;
        ASSERT_EQ(reader.readLayers(layerKind, type, read), F3DStatus::Ok);
        ASSERT_EQ(read.size(), 1u);

        const F3DMappings mappings = kind.components == 3
            ? F3DMappings{{4, "field(x)"}, {5, "field(y)"}, {6, "field(z)"}, {10, "field"}}
            : F3DMappings{{2, "field"}};
        Frame frame;
        ASSERT_EQ(importFrameF3D(file.c_str(), &frame.data, 0, mappings.data(), mappings.count()), 0);
        EXPECT_EQ(frame.data.resolution[0], 10);
        EXPECT_EQ(frame.data.resolution[1], 10);
        EXPECT_EQ(frame.data.resolution[2], 10);
        const uint32_t mask = kind.components == 3 ? 0x470u : 0x4u;
        EXPECT_EQ(frame.data.channelMask, mask);
        int mismatches = 0;
        for (int m = 0; m < mappings.count(); ++m) {
            const int channel = mappings.data()[m].channel;
            ASSERT_TRUE(frame.present(channel));
            const int component = channel == 10 || kind.components == 1 ? 0 : channel - 4;
            for (int z = 0; z < 10; ++z)
                for (int y = 0; y < 10; ++y)
                    for (int x = 0; x < 10; ++x) {
                        const float expected = float(read[0]->value(x, y, z, component));
                        mismatches += bitsOf(frame.grid(channel)[frame.index(x, y, z)]) != bitsOf(expected);
                    }
        }
        EXPECT_EQ(mismatches, 0);
        // The identity world-to-voxel transform.
        const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        for (int e = 0; e < 12; ++e) EXPECT_EQ(frame.data.transform[e], identity[e]) << e;
    }
}

// A layer with voxels twice as large: samples halfway between two source
// voxels take the upper one (floor(s + 0.5)), and samples past the data
// window repeat its edge.
TEST_F(FrameImport, NearestVoxelRoundsHalfUpAndClamps)
{
    const std::string file = path("halfway");
    {
        trxtest::F3DWriter w(file);
        ASSERT_TRUE(w.addPartition("fine.0", unitMapping(10)));
        ASSERT_TRUE(w.addLayer("fine.0", trxtest::f3dDenseLayer("fine", cube(0, 9), 1, F3DFixtureType::Float,
                                                                 voxelValue)));
        // 5 voxels over 10 units: voxel size 2; the window stops at 3.
        ASSERT_TRUE(w.addPartition("coarse.0", unitMapping(10)));
        F3DFixtureLayer coarse = trxtest::f3dDenseLayer("coarse", cube(0, 4), 1, F3DFixtureType::Float, voxelValue);
        coarse.dataWindow = cube(0, 3);
        ASSERT_TRUE(w.addLayer("coarse.0", coarse));
        ASSERT_TRUE(w.close());
    }
    const F3DMappings mappings{{1, "fine"}, {2, "coarse"}};
    Frame frame;
    ASSERT_EQ(importFrameF3D(file.c_str(), &frame.data, 0, mappings.data(), mappings.count()), 0);
    ASSERT_EQ(frame.data.resolution[0], 10);
    // Grid x -> s = x / 2 -> floor(s + 0.5), clamped to 3.
    const int source[10] = {0, 1, 1, 2, 2, 3, 3, 3, 3, 3};
    for (int x = 0; x < 10; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(frame.grid(2)[frame.index(x, x, 9 - x)],
                  float(voxelValue(source[x], source[x], source[9 - x], 0)));
        EXPECT_EQ(frame.grid(1)[frame.index(x, 0, 0)], float(voxelValue(x, 0, 0, 0)));
    }
}

// A grid larger than a layer's window repeats the window's edge values; the
// layer's voxels inside it are taken as they are.
TEST_F(FrameImport, GridLargerThanTheWindowRepeatsItsEdges)
{
    const std::string file = path("clamp");
    F3DFixtureLayer density = trxtest::f3dDenseLayer("density", cube(0, 13), 1, F3DFixtureType::Float, voxelValue);
    density.dataWindow = cube(0, 9);
    const F3DFixtureLayer big = trxtest::f3dDenseLayer("big", cube(0, 13), 1, F3DFixtureType::Float, voxelValue);
    ASSERT_TRUE(trxtest::writeF3DFile(file, "p.0", unitMapping(14), {density, big}));
    const F3DMappings mappings{{2, "density"}, {1, "big"}};
    Frame frame;
    ASSERT_EQ(importFrameF3D(file.c_str(), &frame.data, 0, mappings.data(), mappings.count()), 0);
    ASSERT_EQ(frame.data.resolution[0], 14);
    for (int x = 0; x < 14; ++x) {
        const int clamped = x > 9 ? 9 : x;
        EXPECT_EQ(frame.grid(2)[frame.index(x, 13, x)], float(voxelValue(clamped, 9, clamped, 0))) << x;
        EXPECT_EQ(frame.grid(1)[frame.index(x, 13, x)], float(voxelValue(x, 13, x, 0))) << x;
    }
}

TEST_F(FrameImport, ScaleRulesApplyByLayerName)
{
    const std::string file = path("scales");
    // Voxel size 0.5 on y only: 8 voxels over 4 units.
    const F3DFixtureMapping mapping = F3DFixtureMapping::scaleTranslate(8, 4, 8, 0, 0, 0);
    auto one = [](int, int, int, int) { return 1.0; };
    const F3DFixtureLayer vy = trxtest::f3dDenseLayer("VelocitiesY", cube(0, 7), 1, F3DFixtureType::Float, one);
    F3DFixtureLayer colour = trxtest::f3dDenseLayer("ColorR", cube(0, 7), 1, F3DFixtureType::Half,
                                                    [](int i, int, int, int) { return i == 0 ? 1.0 : 0.5; });
    const F3DFixtureLayer floatColour = trxtest::f3dDenseLayer("ColorG", cube(0, 7), 1, F3DFixtureType::Float, one);
    ASSERT_TRUE(trxtest::writeF3DFile(file, "p.0", mapping, {vy, colour, floatColour}));

    F3DMappings mappings{{5, "VelocitiesY"}, {7, "ColorR"}, {8, "ColorG"}};
    mappings.scale(1, 2.0f).scale(2, 3.0f);
    Frame frame;
    ASSERT_EQ(importFrameF3D(file.c_str(), &frame.data, 0, mappings.data(), mappings.count()), 0);
    // The finest voxel size is 0.5 on y, 1 on x and z.
    EXPECT_EQ(frame.data.resolution[1], 8);
    EXPECT_EQ(frame.grid(5)[0], 60.0f);
    // Half colour: the bit pattern as a number times scale / 65535.
    const float colourScale = 2.0f * 1.5259021893143654e-05f;
    EXPECT_EQ(bitsOf(frame.grid(7)[frame.index(0, 0, 0)]), bitsOf(float(0x3C00) * colourScale));
    EXPECT_EQ(bitsOf(frame.grid(7)[frame.index(1, 0, 0)]), bitsOf(float(0x3800) * colourScale));
    // A float layer of a colour name keeps its values and scale.
    EXPECT_EQ(frame.grid(8)[0], 3.0f);
}

// A half colour voxel whose pattern is 0xFFFF (a NaN) is taken as 65535.
TEST_F(FrameImport, RawHalfColourOfAllOnesIsNotANaN)
{
    const std::string file = path("allones");
    double allOnes;
    const uint64_t bits = ~uint64_t(0);
    std::memcpy(&allOnes, &bits, sizeof allOnes);
    const F3DFixtureLayer colour = trxtest::f3dDenseLayer("ColorB", cube(0, 1), 1, F3DFixtureType::Half,
                                                          [allOnes](int, int, int, int) { return allOnes; });
    ASSERT_TRUE(trxtest::writeF3DFile(file, "p.0", unitMapping(2), {colour}));
    const F3DMappings mappings{{9, "ColorB"}};
    Frame frame;
    ASSERT_EQ(importFrameF3D(file.c_str(), &frame.data, 0, mappings.data(), mappings.count()), 0);
    EXPECT_EQ(bitsOf(frame.grid(9)[0]), bitsOf(65535.0f * 1.5259021893143654e-05f));
    EXPECT_NEAR(frame.grid(9)[0], 1.0f, 1e-6f);
}

// "Velocity" as a vector layer with voxel sizes 1, 2 and 3: factor 15.
TEST_F(FrameImport, VectorVelocityIsScaledByTheMeanVoxelSize)
{
    const std::string file = path("velocity");
    const F3DFixtureLayer vel = trxtest::f3dDenseLayer("Velocity", cube(0, 3), 3, F3DFixtureType::Float,
                                                       [](int, int, int, int c) { return c + 1.0; });
    ASSERT_TRUE(trxtest::writeF3DFile(file, "p.0", F3DFixtureMapping::scaleTranslate(4, 8, 12, 0, 0, 0), {vel}));
    const F3DMappings mappings{{4, "Velocity(x)"}, {5, "Velocity(y)"}, {6, "Velocity(z)"}};
    Frame frame;
    ASSERT_EQ(importFrameF3D(file.c_str(), &frame.data, 0, mappings.data(), mappings.count()), 0);
    EXPECT_EQ(frame.grid(4)[0], 15.0f);
    EXPECT_EQ(frame.grid(5)[0], 30.0f);
    EXPECT_EQ(frame.grid(6)[0], 45.0f);
}

// Several layers: the frame transform takes every layer's voxels to the grid
// voxels that hold their values, so it starts where the grid starts (the
// minimum corner of all layers), not at the first layer's window; a layer
// without a matrix mapping collected first neither places the grid nor the
// transform.
TEST_F(FrameImport, TransformPlacesEveryLayerWhereItsMappingPutsIt)
{
    // 20 voxels over 20 units from world 100: voxel i lies at world 100 + i.
    const F3DFixtureMapping from100 = F3DFixtureMapping::scaleTranslate(20, 20, 20, 100, 100, 100);
    F3DFixtureLayer density = trxtest::f3dDenseLayer("density", cube(0, 19), 1, F3DFixtureType::Float, voxelValue);
    density.dataWindow = cube(10, 19);
    F3DFixtureLayer temperature = density;
    temperature.name = "temperature";
    temperature.dataWindow = cube(0, 9);
    const F3DFixtureLayer whole = trxtest::f3dDenseLayer("whole", cube(0, 19), 1, F3DFixtureType::Half, voxelValue);
    const F3DFixtureLayer unplaced = trxtest::f3dDenseLayer("unplaced", cube(0, 3), 1, F3DFixtureType::Float,
                                                            voxelValue);

    const std::string twoLayers = path("two_layers");
    ASSERT_TRUE(trxtest::writeF3DFile(twoLayers, "p.0", from100, {density, temperature}));
    // The float layer with a null mapping is collected before the half one.
    const std::string mixed = path("mixed_mappings");
    {
        trxtest::F3DWriter w(mixed);
        ASSERT_TRUE(w.addPartition("a.0", F3DFixtureMapping{}));
        ASSERT_TRUE(w.addLayer("a.0", unplaced));
        ASSERT_TRUE(w.addPartition("b.0", from100));
        ASSERT_TRUE(w.addLayer("b.0", whole));
        ASSERT_TRUE(w.close());
    }
    const struct {
        const char* name;
        std::string file;
        F3DMappings mappings;
        int resolution;
    } cases[] = {
        {"density over 10..19, temperature over 0..9", twoLayers, {{1, "density"}, {2, "temperature"}}, 20},
        {"a null mapping collected first", mixed, {{1, "unplaced"}, {2, "whole"}}, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int infoOnly : {1, 0}) {
            Frame frame;
            ASSERT_EQ(importFrameF3D(c.file.c_str(), &frame.data, infoOnly, c.mappings.data(), c.mappings.count()),
                      0);
            ASSERT_EQ(frame.data.resolution[0], c.resolution);
            // World 100 + i is grid voxel i on each axis.
            const float expected[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -100, -100, -100};
            for (int e = 0; e < 12; ++e) EXPECT_EQ(frame.data.transform[e], expected[e]) << e;
            if (infoOnly) continue;

            // Every voxel of every placed layer, through the frame transform,
            // lands on a grid voxel holding its value.
            F3DReader reader;
            ASSERT_EQ(reader.open(c.file.c_str()), F3DStatus::Ok);
            for (F3DDataType type : {F3DDataType::Float, F3DDataType::Half}) {
                std::vector<std::unique_ptr<F3DLayer>> layers;
                ASSERT_EQ(reader.readLayers(F3DLayerKind::Scalar, type, layers), F3DStatus::Ok);
                for (const auto& layer : layers) {
                    if (!layer->info.mapping.isMatrix()) continue;
                    const int channel = layer->info.name == "density" ? 1 : 2;
                    const F3DBox& w = layer->info.dataWindow;
                    int misplaced = 0;
                    for (int k = w.min[2]; k <= w.max[2]; ++k)
                        for (int j = w.min[1]; j <= w.max[1]; ++j)
                            for (int i = w.min[0]; i <= w.max[0]; ++i) {
                                const double voxel[3] = {double(i), double(j), double(k)};
                                double world[3];
                                layer->info.mapping.voxelToWorld(voxel, world);
                                int g[3];
                                for (int a = 0; a < 3; ++a)
                                    g[a] = int(std::lround(world[a] * frame.data.transform[4 * a] +
                                                           frame.data.transform[9 + a]));
                                misplaced += frame.grid(channel)[frame.index(g[0], g[1], g[2])] !=
                                             float(layer->value(i, j, k));
                            }
                    EXPECT_EQ(misplaced, 0) << layer->info.name;
                }
            }
        }
    }
}

// A quotient of bounds over voxel size a rounding error short of an integer
// keeps the grid's last plane: a 36-voxel window of voxel size 0.05 whose
// mapping puts it at -1 on x and z gives 36 voxels on every axis, and the
// last plane holds the window's last voxels.
TEST_F(FrameImport, ResolutionKeepsTheLastPlane)
{
    const std::string file = path("last_plane");
    const F3DFixtureLayer density = trxtest::f3dDenseLayer("density", cube(0, 35), 1, F3DFixtureType::Float,
                                                           voxelValue);
    ASSERT_TRUE(trxtest::writeF3DFile(file, "p.0", F3DFixtureMapping::scaleTranslate(1.8, 1.8, 1.8, -1, 0, -1),
                                      {density}));
    const F3DMappings mappings{{2, "density"}};
    for (int infoOnly : {1, 0}) {
        Frame frame;
        ASSERT_EQ(importFrameF3D(file.c_str(), &frame.data, infoOnly, mappings.data(), mappings.count()), 0);
        EXPECT_EQ(frame.data.resolution[0], 36);
        EXPECT_EQ(frame.data.resolution[1], 36);
        EXPECT_EQ(frame.data.resolution[2], 36);
        if (infoOnly) continue;
        int mismatches = 0;
        for (int y = 0; y < 36; ++y)
            for (int v = 0; v < 36; ++v) {
                mismatches += frame.grid(2)[frame.index(35, y, v)] != float(voxelValue(35, y, v, 0));
                mismatches += frame.grid(2)[frame.index(v, y, 35)] != float(voxelValue(v, y, 35, 0));
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(FrameImport, SourceKindsByPartitionName)
{
    const struct {
        std::vector<const char*> partitions;
        int kind;
    } cases[] = {
        {{"maya.0"}, kSourceMaya},
        {{"Frame.0"}, kSourceFrame},
        {{"maya.0", "Frame.0"}, kSourceMaya},
        {{"Frame.0", "maya.0"}, kSourceMaya},
        {{"maya.1"}, kSourceOther},
        {{"frame.0"}, kSourceOther},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.partitions[0]);
        const std::string file = path("kind");
        {
            trxtest::F3DWriter w(file);
            for (const char* p : c.partitions) ASSERT_TRUE(w.addPartition(p, unitMapping(2)));
            ASSERT_TRUE(w.close());
        }
        F3DReader reader;
        ASSERT_EQ(reader.open(file.c_str()), F3DStatus::Ok);
        EXPECT_EQ(sourceKind(reader), c.kind);
    }
}

// A kind-2 source with both "L" and "Nmax": voxel size from L, origin
// centred by Nmax, x and z exchanged.
TEST_F(FrameImport, FrameSourceWithDomainMetadata)
{
    const std::string file = path("domain");
    const F3DFixtureBox box{{0, 0, 0}, {19, 39, 79}};
    const F3DFixtureLayer smoke = trxtest::f3dDenseLayer("smoke", box, 1, F3DFixtureType::Float, voxelValue);
    F3DFixtureMeta size{"L", "v3f", "", {}, {10, 20, 40}};
    F3DFixtureMeta nmax{"Nmax", "v3f", "", {}, {0, 20, 40}};
    // A mapping that would give other sizes: the metadata decide.
    ASSERT_TRUE(trxtest::writeF3DFile(file, "Frame.0", unitMapping(7), {smoke}, {size, nmax}));
    const F3DMappings mappings{{2, "smoke"}};
    Frame frame;
    ASSERT_EQ(importFrameF3D(file.c_str(), &frame.data, 0, mappings.data(), mappings.count()), 0);
    EXPECT_EQ(frame.data.resolution[0], 20);
    EXPECT_EQ(frame.data.resolution[1], 40);
    EXPECT_EQ(frame.data.resolution[2], 80);
    const float expected[12] = {0, 0, 2, 0, 2, 0, 2, 0, 0, 0, 10, 20};
    for (int e = 0; e < 12; ++e) EXPECT_EQ(frame.data.transform[e], expected[e]) << e;
    EXPECT_EQ(frame.grid(2)[frame.index(19, 39, 79)], float(voxelValue(19, 39, 79, 0)));
    EXPECT_EQ(frame.grid(2)[frame.index(3, 5, 7)], float(voxelValue(3, 5, 7, 0)));

    // "L" without "Nmax": no domain metadata, the mapping decides (voxel
    // size 1 from 7 units over 7 voxels of the extents).
    const std::string partial = path("domain_partial");
    const F3DFixtureLayer small = trxtest::f3dDenseLayer("smoke", cube(0, 6), 1, F3DFixtureType::Float, voxelValue);
    ASSERT_TRUE(trxtest::writeF3DFile(partial, "Frame.0", unitMapping(7), {small}, {size}));
    Frame other;
    ASSERT_EQ(importFrameF3D(partial.c_str(), &other.data, 0, mappings.data(), mappings.count()), 0);
    EXPECT_EQ(other.data.resolution[0], 7);
    EXPECT_EQ(other.data.transform[2], 1.0f);
    EXPECT_EQ(other.data.transform[10], 3.5f);

    // Kind 1 wins over kind 2: the metadata are not used.
    const std::string maya = path("domain_maya");
    {
        trxtest::F3DWriter w(maya);
        ASSERT_TRUE(w.addGlobalMetadata(size) && w.addGlobalMetadata(nmax));
        ASSERT_TRUE(w.addPartition("maya.0", unitMapping(7)));
        ASSERT_TRUE(w.addPartition("Frame.0", unitMapping(7)));
        ASSERT_TRUE(w.addLayer("maya.0", small));
        ASSERT_TRUE(w.close());
    }
    Frame third;
    ASSERT_EQ(importFrameF3D(maya.c_str(), &third.data, 0, mappings.data(), mappings.count()), 0);
    EXPECT_EQ(third.data.resolution[0], 7);
    EXPECT_EQ(third.data.transform[0], 1.0f);
}

// Voxel sizes far below 1, from a matrix or from a domain's "L": the
// world-to-voxel transform is the right inverse wherever that is a finite
// float, header-only and full alike, and the import fails with 5 where it
// is not. (In single precision the inverse of sizes below about 1e-19 was a
// finite matrix of zeros, reported as a success.)
TEST_F(FrameImport, TinyVoxelSizesGiveTheRightInverseOrFail)
{
    const F3DFixtureBox box = cube(0, 7);
    const F3DFixtureLayer smoke = trxtest::f3dDenseLayer("smoke", box, 1, F3DFixtureType::Float, voxelValue);
    auto domain = [](float length) {
        return std::vector<F3DFixtureMeta>{{"L", "v3f", "", {}, {length, length, length}},
                                           {"Nmax", "v3f", "", {}, {8, 8, 8}}};
    };
    const struct {
        const char* name;
        const char* partition;
        double worldSize; ///< Of the 8 voxels on every axis.
        std::vector<F3DFixtureMeta> metadata;
        bool inverts;
    } cases[] = {
        {"matrix of scale 1e-20", "p.0", 1e-20, {}, true},
        {"matrix of scale 1e-25", "p.0", 1e-25, {}, true},
        {"matrix of scale 1e-36", "p.0", 1e-36, {}, true},
        {"domain of L 1e-30", "Frame.0", double(1e-30f), domain(1e-30f), true},
        // Voxel sizes of about 1e-39: the inverse exceeds the largest float.
        {"matrix of scale 1e-38", "p.0", 1e-38, {}, false},
        {"domain of L 1e-38", "Frame.0", double(1e-38f), domain(1e-38f), false},
    };
    const F3DMappings mappings{{2, "smoke"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("tiny");
        // A domain decides the voxel size of a "Frame.0" file: its mapping
        // is left at 1 unit.
        const double mapped = c.metadata.empty() ? c.worldSize : 8.0;
        ASSERT_TRUE(trxtest::writeF3DFile(file, c.partition,
                                          F3DFixtureMapping::scaleTranslate(mapped, mapped, mapped, 0, 0, 0), {smoke},
                                          c.metadata));
        const double voxelSize = double(float(c.worldSize / 8.0));
        const float inverse = float(1.0 / voxelSize);
        for (int infoOnly : {0, 1}) {
            SCOPED_TRACE(infoOnly);
            Frame frame;
            frame.data.transform[0] = 42.0f;
            const int result = importFrameF3D(file.c_str(), &frame.data, infoOnly, mappings.data(), mappings.count());
            if (!c.inverts) {
                EXPECT_EQ(result, 5);
                EXPECT_EQ(frame.data.transform[0], 42.0f);
                EXPECT_EQ(frame.data.channelMask, 0u);
                continue;
            }
            ASSERT_EQ(result, 0);
            EXPECT_EQ(frame.data.resolution[0], 8);
            if (infoOnly == 0) {
                EXPECT_EQ(frame.grid(2)[frame.index(3, 5, 7)], float(voxelValue(3, 5, 7, 0)));
            }
            // A "Frame.0" source exchanges rows 0 and 2 and centres y and z.
            const bool frameSource = !c.metadata.empty();
            const float expected[12] = {frameSource ? 0 : inverse, 0, frameSource ? inverse : 0, 0, inverse, 0,
                                        frameSource ? inverse : 0, 0, frameSource ? 0 : inverse, 0,
                                        frameSource ? 4.0f : 0,    frameSource ? 4.0f : 0};
            for (int e = 0; e < 12; ++e) {
                if (expected[e] == 0 || expected[e] == 4.0f)
                    EXPECT_NEAR(frame.data.transform[e], expected[e], 1e-5) << e;
                else
                    EXPECT_FLOAT_EQ(frame.data.transform[e], expected[e]) << e;
            }
        }
    }
}

TEST_F(FrameImport, HeaderOnlyImportSetsMaskResolutionAndTransform)
{
    const std::string file = path("info");
    const F3DFixtureLayer density = trxtest::f3dDenseLayer("density", cube(0, 3), 1, F3DFixtureType::Float, voxelValue);
    // Stored as double: listed by the header read, not read by a full import.
    const F3DFixtureLayer heat = trxtest::f3dDenseLayer("heat", cube(0, 3), 1, F3DFixtureType::Double, voxelValue);
    const F3DFixtureLayer vel = trxtest::f3dDenseLayer("vel", cube(0, 3), 3, F3DFixtureType::Half, voxelValue);
    ASSERT_TRUE(trxtest::writeF3DFile(file, "p.0", unitMapping(4), {density, heat, vel}));
    const F3DMappings mappings{{2, "density"}, {-1, "density"}, {3, "density"}, {1, "heat"},
                               {4, "vel(x)"},  {5, "vel(y)"},   {40, "vel(z)"}, {6, "missing"}};
    Frame frame;
    frame.data.reset(true);
    ASSERT_EQ(importFrameF3D(file.c_str(), &frame.data, 1, mappings.data(), mappings.count()), 0);
    EXPECT_EQ(frame.data.channelMask, (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5));
    for (int c = 0; c < 32; ++c) EXPECT_FALSE(frame.present(c)) << c;
    EXPECT_EQ(frame.data.resolution[0], 4);
    EXPECT_EQ(frame.data.transform[0], 1.0f);

    // The full import does not read the double layer.
    Frame full;
    ASSERT_EQ(importFrameF3D(file.c_str(), &full.data, 0, mappings.data(), mappings.count()), 0);
    EXPECT_EQ(full.data.channelMask, (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5));
    EXPECT_FALSE(full.present(1));
}

// Two mappings of one layer: the layer is collected once and fills both.
TEST_F(FrameImport, OneLayerFeedsSeveralChannels)
{
    const std::string file = path("twice");
    const F3DFixtureLayer density = trxtest::f3dDenseLayer("density", cube(0, 3), 1, F3DFixtureType::Float, voxelValue);
    ASSERT_TRUE(trxtest::writeF3DFile(file, "p.0", unitMapping(4), {density}));
    F3DMappings mappings{{2, "density"}, {10, "density"}};
    mappings.scale(1, -2.0f);
    Frame frame;
    ASSERT_EQ(importFrameF3D(file.c_str(), &frame.data, 0, mappings.data(), mappings.count()), 0);
    EXPECT_EQ(frame.data.channelMask, (1u << 2) | (1u << 10));
    EXPECT_EQ(frame.grid(10)[5], float(voxelValue(1, 1, 0, 0)) * -2.0f);
    EXPECT_EQ(frame.grid(2)[5], float(voxelValue(1, 1, 0, 0)));
}

// Mappings that name no slot, or a vector component other than x, y or z,
// are skipped: no grid is allocated for them and no bit is set, so no
// unwritten grid is ever published.
TEST_F(FrameImport, MappingsThatCannotBeFilledAreSkipped)
{
    const std::string file = path("skipped");
    const F3DFixtureLayer density = trxtest::f3dDenseLayer("density", cube(0, 3), 1, F3DFixtureType::Float, voxelValue);
    const F3DFixtureLayer flow = trxtest::f3dDenseLayer("flow(s)", cube(0, 3), 3, F3DFixtureType::Float, voxelValue);
    ASSERT_TRUE(trxtest::writeF3DFile(file, "p.0", unitMapping(4), {density, flow}));
    const F3DMappings mappings{{-1, "density"}, {32, "density"}, {1000, "density"}, {4, "flow(s)"}, {3, "density"}};
    for (int infoOnly : {0, 1}) {
        SCOPED_TRACE(infoOnly);
        Frame frame;
        ASSERT_EQ(importFrameF3D(file.c_str(), &frame.data, infoOnly, mappings.data(), mappings.count()), 0);
        EXPECT_EQ(frame.data.channelMask, 1u << 3);
        EXPECT_FALSE(frame.present(4));
        EXPECT_EQ(frame.data.channels[4].holder, nullptr);
        EXPECT_EQ(frame.present(3), infoOnly == 0);
    }
}

// Imports that must fail cleanly, the frame's resolution and transform left
// alone.
TEST_F(FrameImport, ImportsThatCannotBuildAGridFail)
{
    const F3DFixtureLayer density = trxtest::f3dDenseLayer("density", cube(0, 7), 1, F3DFixtureType::Float, voxelValue);
    F3DFixtureMapping frustum;
    frustum.kind = F3DFixtureMapping::Kind::Frustum;
    frustum.samples = {{0.0f, {}}};
    const double inf = std::numeric_limits<double>::infinity();
    auto domain = [](float x) {
        return std::vector<F3DFixtureMeta>{{"L", "v3f", "", {}, {x, 8, 8}}, {"Nmax", "v3f", "", {}, {8, 8, 8}}};
    };
    F3DFixtureLayer emptyWindow = density;
    emptyWindow.dataWindow = F3DFixtureBox{{0, 0, 0}, {7, -1, 7}};
    const F3DFixtureLayer fine = trxtest::f3dDenseLayer("fine", cube(0, 1), 1, F3DFixtureType::Float, voxelValue);

    const struct {
        const char* name;
        const char* partition;
        F3DFixtureMapping mapping;
        std::vector<F3DFixtureLayer> layers;
        std::vector<F3DFixtureMeta> metadata;
    } cases[] = {
        {"null mapping", "p.0", F3DFixtureMapping{}, {density}, {}},
        {"frustum mapping", "p.0", frustum, {density}, {}},
        {"zero voxel size", "p.0", F3DFixtureMapping::scaleTranslate(0, 0, 0, 0, 0, 0), {density}, {}},
        {"voxel size zero in float", "p.0", F3DFixtureMapping::scaleTranslate(8e-50, 8e-50, 8e-50, 0, 0, 0),
         {density}, {}},
        {"domain size zero", "Frame.0", unitMapping(8), {density}, domain(0.0f)},
        {"domain size infinite", "Frame.0", unitMapping(8), {density}, domain(float(inf))},
        {"domain size not a number", "Frame.0", unitMapping(8), {density}, domain(std::nanf(""))},
        // The reader drops a layer without voxels: nothing matches.
        {"empty data window", "p.0", unitMapping(8), {emptyWindow}, {}},
        {"no layer matches", "p.0", unitMapping(8), {fine}, {}},
    };
    const F3DMappings mappings{{2, "density"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("fails");
        ASSERT_TRUE(trxtest::writeF3DFile(file, c.partition, c.mapping, c.layers, c.metadata));
        for (int infoOnly : {0, 1}) {
            Frame frame;
            frame.data.transform[0] = 42.0f;
            EXPECT_EQ(importFrameF3D(file.c_str(), &frame.data, infoOnly, mappings.data(), mappings.count()), 5);
            EXPECT_EQ(frame.data.resolution[0], 0);
            EXPECT_EQ(frame.data.transform[0], 42.0f);
            EXPECT_EQ(frame.data.channelMask, 0u);
            EXPECT_FALSE(frame.present(2));
        }
    }
}

// Layers of very different voxel sizes: the finest voxel over the widest
// bounds would make 2^31 voxels or more; refused before any allocation.
TEST_F(FrameImport, GridOfTwoToTheThirtyOneVoxelsIsRefused)
{
    const std::string file = path("huge");
    {
        trxtest::F3DWriter w(file);
        // 2 voxels over 2e-4 units, and 2 over 4000 units.
        ASSERT_TRUE(w.addPartition("fine.0", F3DFixtureMapping::scaleTranslate(2e-4, 2e-4, 2e-4, 0, 0, 0)));
        ASSERT_TRUE(w.addLayer("fine.0", trxtest::f3dDenseLayer("a", cube(0, 1), 1, F3DFixtureType::Float, voxelValue)));
        ASSERT_TRUE(w.addPartition("wide.0", F3DFixtureMapping::scaleTranslate(4000, 4000, 4000, 0, 0, 0)));
        ASSERT_TRUE(w.addLayer("wide.0", trxtest::f3dDenseLayer("b", cube(0, 1), 1, F3DFixtureType::Float, voxelValue)));
        ASSERT_TRUE(w.close());
    }
    const F3DMappings mappings{{1, "a"}, {2, "b"}};
    for (int infoOnly : {0, 1}) {
        Frame frame;
        EXPECT_EQ(importFrameF3D(file.c_str(), &frame.data, infoOnly, mappings.data(), mappings.count()), 5);
        EXPECT_FALSE(frame.present(1));
    }
}

// A grid that cannot be allocated: 6, the out-of-memory line, and the slot
// left without a grid.
TEST_F(FrameImport, GridThatCannotBeAllocatedGivesOutOfMemory)
{
    const std::string file = path("nomemory");
    const F3DFixtureLayer density = trxtest::f3dDenseLayer("density", cube(0, 15), 1, F3DFixtureType::Float, voxelValue);
    ASSERT_TRUE(trxtest::writeF3DFile(file, "p.0", unitMapping(16), {density}));
    const F3DMappings mappings{{2, "density"}};
    Frame frame;
    ::testing::internal::CaptureStdout();
    int result;
    {
        // Only the grid's values are that large.
        KUtils::ScopedAllocFailures failures(-1, KUtils::kAllocSiteNoThrow, 16 * 16 * 16 * sizeof(float));
        result = importFrameF3D(file.c_str(), &frame.data, 0, mappings.data(), mappings.count());
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 6);
    EXPECT_EQ(out, "Mistport: fatal error loading " + file + ", out of memory.\n");
    EXPECT_FALSE(frame.present(2));
    EXPECT_EQ(frame.data.channels[2].holder, nullptr);
    EXPECT_EQ(frame.data.channelMask, 0u);
}

// Storage for the names that runs out part-way: the listing fails and
// leaves the caller's list as it was, never a list missing a name (a later
// name would take its index).
TEST_F(FrameImport, ListingWithoutMemoryLeavesTheListAsItWas)
{
    const std::string file = path("names");
    std::vector<F3DFixtureLayer> layers;
    for (int k = 0; k < 24; ++k)
        layers.push_back(trxtest::f3dDenseLayer(("layer" + std::to_string(k)).c_str(), cube(0, 1), 1,
                                                F3DFixtureType::Float, voxelValue));
    ASSERT_TRUE(trxtest::writeF3DFile(file, "p.0", unitMapping(2), layers));
    CacheIO::AvailableChannelsArray whole;
    ASSERT_EQ(listAvailableChannels(file.c_str(), &whole), 0);
    ASSERT_EQ(whole.count, 24);

    CacheIO::AvailableChannelsArray channels;
    CacheIO::AvailableChannels held;
    held.name = "held";
    ASSERT_TRUE(channels.Append(held));
    int result = -1;
    {
        // The list's growth, not the names' few bytes.
        KUtils::ScopedAllocFailures failures(1, KUtils::kAllocSiteNoThrow, 8 * sizeof(CacheIO::AvailableChannels));
        result = listAvailableChannels(file.c_str(), &channels);
        EXPECT_EQ(KUtils::injectedAllocFailures(), 1);
    }
    EXPECT_EQ(result, 5);
    ASSERT_EQ(channels.count, 1);
    EXPECT_TRUE(channels[0].name.equals("held"));
}

TEST_F(FrameImport, BadArgumentsAndUnreadableFiles)
{
    const F3DMappings mappings{{2, "density"}};
    Frame frame;
    EXPECT_EQ(importFrameF3D(nullptr, &frame.data, 0, mappings.data(), 1), 5);
    EXPECT_EQ(importFrameF3D("x.f3d", nullptr, 0, mappings.data(), 1), 5);
    EXPECT_EQ(importFrameF3D(trxtest::f3dTempPath("missing").c_str(), &frame.data, 0, mappings.data(), 1), 5);
    // A named pipe: refused without waiting for a writer.
    const std::string pipe = path("pipe");
    std::remove(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (int infoOnly : {0, 1}) EXPECT_EQ(importFrameF3D(pipe.c_str(), &frame.data, infoOnly, mappings.data(), 1), 5);
    CacheIO::AvailableChannelsArray channels;
    EXPECT_EQ(listAvailableChannels(pipe.c_str(), &channels), 5);
    EXPECT_EQ(channels.count, 0);

    const std::string file = path("nomappings");
    const F3DFixtureLayer density = trxtest::f3dDenseLayer("density", cube(0, 3), 1, F3DFixtureType::Float, voxelValue);
    ASSERT_TRUE(trxtest::writeF3DFile(file, "p.0", unitMapping(4), {density}));
    EXPECT_EQ(importFrameF3D(file.c_str(), &frame.data, 0, mappings.data(), 0), 5);
    EXPECT_EQ(importFrameF3D(file.c_str(), &frame.data, 0, nullptr, 1), 5);
    EXPECT_EQ(importFrameF3D(file.c_str(), &frame.data, 0, mappings.data(), -3), 5);
    EXPECT_EQ(frame.data.channelMask, 0u);
}

// A layer that fails to read (data missing): the line with the reason, 5.
TEST_F(FrameImport, LayerThatFailsToReadGivesItsReason)
{
    const std::string file = path("baddata");
    const F3DFixtureLayer density = trxtest::f3dDenseLayer("density", cube(0, 3), 1, F3DFixtureType::Float, voxelValue);
    ASSERT_TRUE(trxtest::writeF3DFile(file, "p.0", unitMapping(4), {density}));
    ASSERT_TRUE(trxtest::f3dRemoveLink(file, "/p.0/density/data"));
    const F3DMappings mappings{{2, "density"}};
    Frame frame;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(importFrameF3D(file.c_str(), &frame.data, 0, mappings.data(), 1), 5);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Mistport: fatal error loading " + file + ", message '" +
                       f3dStatusText(F3DStatus::BadData) + "'\n");
    // The header-only import reads no data and succeeds.
    EXPECT_EQ(importFrameF3D(file.c_str(), &frame.data, 1, mappings.data(), 1), 0);
}

// Data the file does not hold fails the full import with the layer's
// reason instead of importing fill values or heap memory: chunks missing
// from the index, storage never written, a deflate stream short of its
// chunk. The header-only import reads no data and succeeds.
TEST_F(FrameImport, DataTheFileDoesNotHoldFailsTheImport)
{
    using trxtest::F3DChunkEdit;
    using trxtest::F3DChunkFilters;
    const F3DFixtureLayer density = trxtest::f3dDenseLayer("density", cube(0, 15), 1, F3DFixtureType::Float, voxelValue);
    const struct {
        const char* name;
        std::function<bool(const std::string&)> edit;
        int expected;
    } cases[] = {
        {"every chunk whole",
         [](auto& p) { return trxtest::f3dRewriteChunks(p, "/p.0/density/data", 1024, F3DChunkFilters::Deflate, {}); },
         0},
        {"3 of 4 chunks missing",
         [](auto& p) {
             return trxtest::f3dRewriteChunks(
                 p, "/p.0/density/data", 1024, F3DChunkFilters::Deflate,
                 {F3DChunkEdit::Whole, F3DChunkEdit::Missing, F3DChunkEdit::Missing, F3DChunkEdit::Missing});
         },
         5},
        {"storage never written",
         [](auto& p) { return trxtest::f3dReplaceDatasetNeverWritten(p, "/p.0/density/data", 7.0); }, 5},
        {"a deflate stream short of its chunk",
         [](auto& p) {
             return trxtest::f3dRewriteChunks(p, "/p.0/density/data", 1024, F3DChunkFilters::Deflate,
                                              {F3DChunkEdit::Whole, F3DChunkEdit::Short});
         },
         5},
    };
    const F3DMappings mappings{{2, "density"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("unheld");
        ASSERT_TRUE(trxtest::writeF3DFile(file, "p.0", unitMapping(16), {density}));
        ASSERT_TRUE(c.edit(file));
        Frame frame;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(importFrameF3D(file.c_str(), &frame.data, 0, mappings.data(), mappings.count()), c.expected);
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (c.expected == 0) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(frame.grid(2)[frame.index(15, 9, 4)], float(voxelValue(15, 9, 4, 0)));
            continue;
        }
        EXPECT_EQ(out, "Mistport: fatal error loading " + file + ", message '" +
                           f3dStatusText(F3DStatus::BadData) + "'\n");
        EXPECT_EQ(frame.data.channelMask, 0u);
        EXPECT_FALSE(frame.present(2));
        Frame header;
        EXPECT_EQ(importFrameF3D(file.c_str(), &header.data, 1, mappings.data(), mappings.count()), 0);
    }
}

// A slot that already holds a grid of another resolution gets a new grid of
// the import's resolution rather than being written past its end.
TEST_F(FrameImport, PresentSlotOfAnotherResolutionIsReplaced)
{
    const std::string file = path("present");
    const F3DFixtureLayer density = trxtest::f3dDenseLayer("density", cube(0, 3), 1, F3DFixtureType::Float, voxelValue);
    ASSERT_TRUE(trxtest::writeF3DFile(file, "p.0", unitMapping(4), {density}));
    const F3DMappings mappings{{2, "density"}};
    Frame frame;
    const int small[3] = {2, 2, 2};
    ASSERT_TRUE(frame.data.channels[2].allocateGrid(small, 0));
    ASSERT_EQ(importFrameF3D(file.c_str(), &frame.data, 0, mappings.data(), mappings.count()), 0);
    EXPECT_EQ(frame.data.channels[2].holder->values.count, 64);
    EXPECT_EQ(frame.grid(2)[frame.index(3, 3, 3)], float(voxelValue(3, 3, 3, 0)));
}
