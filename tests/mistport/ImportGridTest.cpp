// SPDX-License-Identifier: Apache-2.0
/// @file tests/mistport/ImportGridTest.cpp
/// @brief The import grid's resolution, the scale rules and the frame
///        transform, called directly.
#include "mistport/FrameTransform.h"
#include "mistport/GridBounds.h"
#include "mistport/LayerResample.h"

#include "cache/TarvelFrameData.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

using namespace mistport;

namespace {

uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

GridBounds boundsOf(double lx, double ly, double lz, double ux, double uy, double uz)
{
    GridBounds b;
    const double lower[3] = {lx, ly, lz}, upper[3] = {ux, uy, uz};
    for (int a = 0; a < 3; ++a) {
        b.min[a] = lower[a];
        b.max[a] = upper[a];
    }
    return b;
}

F3DLayerInfo matrixLayer(double scale, int size, int windowMin)
{
    F3DLayerInfo info;
    F3DMatrixSample sample;
    const double m[16] = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, 1};
    std::memcpy(sample.matrix, m, sizeof m);
    F3DBox box;
    for (int a = 0; a < 3; ++a) {
        box.min[a] = 0;
        box.max[a] = size - 1;
    }
    info.extents = box;
    for (int a = 0; a < 3; ++a) box.min[a] = windowMin;
    info.dataWindow = box;
    info.mapping = F3DFieldMapping::matrix({sample}).withExtents(info.extents);
    return info;
}

} // namespace

// (max - min) / voxelSize + 1, truncated, except that a quotient a rounding
// error short of an integer counts as that integer: no plane is lost.
TEST(ImportGrid, ResolutionKeepsTheLastPlane)
{
    const struct {
        const char* name;
        double extent;
        double voxelSize;
        int32_t expected;
    } cases[] = {
        // 0.7 / 0.1 is 6.999999999999999 in doubles: 8 source voxels.
        {"0.7 over 0.1", 0.7, 0.1, 8},
        // 35 steps of 0.05 from a 36-voxel window, as a mapping computes them.
        {"36 voxels of 0.05", 1.75 - 0.05 * 0.0, 0.05, 36},
        {"exact quotient", 9, 1, 10},
        {"half a voxel short", 2.25, 0.5, 5},
        {"a relative 1e-6 short", 7 * (1 - 1e-6), 1, 7},
        {"a relative 1e-10 short", 7 * (1 - 1e-10), 1, 8},
        {"just above an integer", 7 * (1 + 1e-12), 1, 8},
        {"one voxel", 0, 0.3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t res[3] = {0, 0, 0};
        const double size[3] = {c.voxelSize, 1, c.voxelSize};
        ASSERT_TRUE(gridResolution(boundsOf(0, 0, 0, c.extent, 2, c.extent), size, res));
        EXPECT_EQ(res[0], c.expected);
        EXPECT_EQ(res[1], 3);
        EXPECT_EQ(res[2], c.expected);
    }
}

TEST(ImportGrid, ResolutionRefusesGridsThatCannotBeBuilt)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        GridBounds bounds;
        double size[3];
    } cases[] = {
        {"zero voxel size", boundsOf(0, 0, 0, 1, 1, 1), {0.0, 1, 1}},
        {"infinite voxel size", boundsOf(0, 0, 0, 1, 1, 1), {1, inf, 1}},
        {"voxel size not a number", boundsOf(0, 0, 0, 1, 1, 1), {1, 1, nan}},
        {"bounds never widened", GridBounds(), {1, 1, 1}},
        {"neither widened nor lowered", GridBounds(), {DBL_MAX, DBL_MAX, DBL_MAX}},
        {"infinite bounds", boundsOf(-inf, 0, 0, 1, 1, 1), {1, 1, 1}},
        {"2^31 voxels on one axis", boundsOf(0, 0, 0, 2147483647.0, 0, 0), {1, 1, 1}},
        {"2^31 voxels in all", boundsOf(0, 0, 0, 2047, 1023, 1023), {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t res[3] = {-7, -7, -7};
        EXPECT_FALSE(gridResolution(c.bounds, c.size, res));
        EXPECT_EQ(res[0], -7);
    }
    // Just below the limit is built.
    int32_t res[3];
    const double one[3] = {1, 1, 1};
    EXPECT_TRUE(gridResolution(boundsOf(0, 0, 0, 2047, 1023, 1022), one, res));
}

TEST(ImportGrid, BoundsWidenAndVoxelSizeShrinks)
{
    GridBounds bounds;
    double size[3];
    initialVoxelSize(size);
    // 10 voxels over 10 world units, then 5 over 10 from window 2.
    EXPECT_TRUE(accumulateBounds(matrixLayer(10, 10, 0), bounds, size, nullptr));
    EXPECT_TRUE(accumulateBounds(matrixLayer(10, 5, 2), bounds, size, nullptr));
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(bounds.min[a], 0.0);
        EXPECT_EQ(bounds.max[a], 9.0);
        EXPECT_EQ(size[a], 1.0);
    }
    // A null mapping adds nothing.
    F3DLayerInfo plain = matrixLayer(10, 10, 0);
    plain.mapping = F3DFieldMapping::null().withExtents(plain.extents);
    EXPECT_FALSE(accumulateBounds(plain, bounds, size, nullptr));
}

TEST(ImportGrid, BoundsFromDomainMetadata)
{
    DomainMetadata domain{{10, 20, 40}, {0, 20, 40}};
    F3DLayerInfo layer = matrixLayer(1, 1, 0);
    layer.dataWindow.max[0] = 19;
    layer.dataWindow.max[1] = 39;
    layer.dataWindow.max[2] = 79;
    GridBounds bounds;
    double size[3];
    initialVoxelSize(size);
    ASSERT_TRUE(accumulateBounds(layer, bounds, size, &domain));
    const double upper[3] = {9.5, 19.5, 39.5};
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(size[a], 0.5);
        EXPECT_EQ(bounds.min[a], 0.0);
        EXPECT_EQ(bounds.max[a], upper[a]);
    }
}

TEST(ImportGrid, ScaleRules)
{
    const double size[3] = {0.25, 0.5, 3.0};
    const struct {
        const char* name;
        bool isHalf;
        float scale;
        float expected;
        bool rawBits;
    } cases[] = {
        {"VelocitiesX", false, 1.0f, float(30.0 / 0.25), false},
        {"VelocitiesY", false, 1.0f, 60.0f, false},
        {"VelocitiesZ", true, 2.0f, 2.0f * float(30.0 / 3.0), false},
        {"Velocity", false, 1.0f, float(30.0 / ((0.5 + 0.25 + 3.0) * (1.0 / 3.0))), false},
        {"ColorR", true, 3.0f, 3.0f * 1.5259021893143654e-05f, true},
        {"ColorG", true, 1.0f, 1.5259021893143654e-05f, true},
        {"ColorB", true, 1.0f, 1.5259021893143654e-05f, true},
        {"ColorR", false, 1.0f, 1.0f, false},  // colour rule: half layers only
        {"velocity", false, 1.5f, 1.5f, false}, // exact names only
        {"density", true, 0.5f, 0.5f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResampleTarget target;
        target.scale = c.scale;
        applyScaleRules(c.name, target, size, c.isHalf);
        EXPECT_EQ(bitsOf(target.scale), bitsOf(c.expected));
        EXPECT_EQ(target.rawBits, c.rawBits);
    }
    EXPECT_EQ(bitsOf(1.5259021893143654e-05f), 0x37800080u);
    // Voxel sizes 1, 2 and 3: the mean is 2, the factor 15.
    const double mean2[3] = {1, 2, 3};
    ResampleTarget target;
    applyScaleRules("Velocity", target, mean2, false);
    EXPECT_EQ(target.scale, 15.0f);
}

// The origin is the grid's minimum corner, wherever the layer's own window
// starts: with several layers the grid spans them all.
TEST(ImportGrid, TransformOfAMatrixLayerStartsAtTheGridCorner)
{
    // Voxel size 0.5 from 8 voxels over 4 world units; window from 2.
    const F3DLayerInfo layer = matrixLayer(4, 8, 2);
    const double size[3] = {0.5, 0.5, 0.5};
    const struct {
        const char* name;
        double gridMin[3];
        float expected[12];
    } cases[] = {
        // One layer: the corner is voxelToWorld(2) = 1 on each axis.
        {"the layer's own corner", {1, 1, 1}, {2, 0, 0, 0, 2, 0, 0, 0, 2, -2, -2, -2}},
        {"a corner set by other layers", {-3, 0.5, 1}, {2, 0, 0, 0, 2, 0, 0, 0, 2, 6, -1, -2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int kind : {kSourceOther, kSourceMaya}) {
            float xf[12];
            ASSERT_TRUE(computeFrameTransform(layer, xf, size, c.gridMin, kind, nullptr));
            for (int e = 0; e < 12; ++e) EXPECT_EQ(xf[e], c.expected[e]) << e;
        }
    }
}

TEST(ImportGrid, TransformOfAFrameSourceWithDomainMetadata)
{
    F3DLayerInfo layer = matrixLayer(1, 1, 0);
    const DomainMetadata domain{{10, 20, 40}, {0, 20, 40}};
    const double size[3] = {0.5, 0.5, 0.5};
    float xf[12];
    // Kind 2 places the grid from the layer, not from the grid's corner.
    const double gridMin[3] = {99, 99, 99};
    ASSERT_TRUE(computeFrameTransform(layer, xf, size, gridMin, kSourceFrame, &domain));
    // Origin (0, -5, -10); inverted; rows 0 and 2 exchanged.
    const float expected[12] = {0, 0, 2, 0, 2, 0, 2, 0, 0, 0, 10, 20};
    for (int e = 0; e < 12; ++e) EXPECT_EQ(xf[e], expected[e]) << e;
}

TEST(ImportGrid, TransformOfAFrameSourceWithoutDomainMetadata)
{
    // Extents 0..7: the centre on y and z is (7 + 1) / 2 = 4 voxels.
    const F3DLayerInfo layer = matrixLayer(8, 8, 0);
    const double size[3] = {1, 1, 1};
    float xf[12];
    const double gridMin[3] = {99, 99, 99};
    ASSERT_TRUE(computeFrameTransform(layer, xf, size, gridMin, kSourceFrame, nullptr));
    const float expected[12] = {0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 4, 4};
    for (int e = 0; e < 12; ++e) EXPECT_EQ(xf[e], expected[e]) << e;
}

TEST(ImportGrid, TransformOfALayerWithoutMatrixMapping)
{
    F3DLayerInfo layer = matrixLayer(8, 8, 0);
    layer.mapping = F3DFieldMapping::null().withExtents(layer.extents);
    const double size[3] = {1, 1, 1};
    for (int kind : {kSourceOther, kSourceFrame}) {
        float xf[12];
        std::memset(xf, 0x7f, sizeof xf);
        const double gridMin[3] = {5, 5, 5};
        ASSERT_TRUE(computeFrameTransform(layer, xf, size, gridMin, kind, nullptr));
        const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        for (int e = 0; e < 12; ++e) EXPECT_EQ(xf[e], identity[e]) << e;
    }
}

// A voxel size that is a positive double but 0 as a float makes the matrix
// singular: the transform is refused, never left half-made.
TEST(ImportGrid, TransformThatCannotBeInvertedIsRefused)
{
    const F3DLayerInfo layer = matrixLayer(8e-50, 8, 0);
    const double size[3] = {1e-50, 1e-50, 1e-50};
    float xf[12];
    for (float& v : xf) v = 7.0f;
    const double gridMin[3] = {0, 0, 0};
    EXPECT_FALSE(computeFrameTransform(layer, xf, size, gridMin, kSourceOther, nullptr));
    for (float v : xf) EXPECT_EQ(v, 7.0f);
}

// A layer without voxels on some axis is never sampled: no grid is made for
// it, so none is left unwritten.
TEST(ImportGrid, LayerWithAnEmptyWindowWritesNothing)
{
    ImportLayer layer{std::make_unique<F3DLayer>(), LayerClass::Float};
    layer.layer->info = matrixLayer(4, 4, 0);
    layer.layer->info.name = "density";
    layer.layer->info.dataWindow.max[1] = -1;
    CacheIO::GridMapping mapping;
    mapping.name = "density";
    mapping.channel = 2;
    TarvelFrameData frame;
    const GridBounds bounds = boundsOf(0, 0, 0, 3, 3, 3);
    const int32_t res[3] = {4, 4, 4};
    const double size[3] = {1, 1, 1};
    EXPECT_EQ(resampleLayers(&layer, 1, nullptr, &mapping, 1, frame.channels, bounds, res, size, nullptr),
              F3DStatus::Ok);
    EXPECT_FALSE(frame.channels[2].present.load());
    EXPECT_EQ(frame.channels[2].holder, nullptr);
}
