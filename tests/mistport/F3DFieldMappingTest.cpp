// SPDX-License-Identifier: Apache-2.0
/// @file tests/mistport/F3DFieldMappingTest.cpp
/// @brief Voxel, local and world space of matrix and null mappings.
#include "mistport/F3DFieldMapping.h"

#include <gtest/gtest.h>

#include <array>

using namespace mistport;

namespace {

// Fills an inclusive box, so box(0, 0, 0, 7, 5, 3) spans 8 by 6 by 4 voxels; the expected values
// below take the resolution on each axis as max - min + 1.
F3DBox box(int x0, int y0, int z0, int x1, int y1, int z1)
{
    F3DBox b;
    b.min[0] = x0; b.min[1] = y0; b.min[2] = z0;
    b.max[0] = x1; b.max[1] = y1; b.max[2] = z1;
    return b;
}

// Copies the 16 elements in the order given, so the translation lands in elements 12 to 14, as in
// kScaleTranslate.
F3DMatrixSample sample(float time, std::array<double, 16> m)
{
    F3DMatrixSample s;
    s.time = time;
    std::copy(m.begin(), m.end(), s.matrix);
    return s;
}

/// Scale (2, 3, 4), then translate (10, 20, 30).
const std::array<double, 16> kScaleTranslate = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 10, 20, 30, 1};

// The 1e-12 tolerance allows only rounding error, so each expected vector must be exact arithmetic
// on the matrix and extents.
void expectVec(const double* got, double x, double y, double z)
{
    EXPECT_NEAR(got[0], x, 1e-12);
    EXPECT_NEAR(got[1], y, 1e-12);
    EXPECT_NEAR(got[2], z, 1e-12);
}

} // namespace

// The writer library's own results for this matrix and these extents.
TEST(F3DFieldMapping, MatrixMappingMatchesKnownResults)
{
    const F3DFieldMapping m = F3DFieldMapping::matrix({sample(0.0f, kScaleTranslate)}).withExtents(box(0, 0, 0, 7, 5, 3));
    const double centre[3] = {0.5, 0.5, 0.5};
    double out[3];
    // Voxel x 0.5 over 8 voxels is local 0.0625, and 2 * 0.0625 + 10 = 10.125; y is 0.5 / 6 * 3 +
    // 20 = 20.25 and z is 0.5 / 4 * 4 + 30 = 30.5.
    ASSERT_TRUE(m.voxelToWorld(centre, out));
    expectVec(out, 10.125, 20.25, 30.5);
    // The world size of one voxel is the scale over the resolution: 2 / 8, 3 / 6 and 4 / 4.
    ASSERT_TRUE(m.wsVoxelSize(out));
    expectVec(out, 0.25, 0.5, 1.0);
    // Translation row of the inverse: voxel x = (world - 10) / 2 * 8 = 4 * world - 40, y = 2 *
    // world - 40 and z = world - 30.
    expectVec(m.worldToVoxelMatrix() + 12, -40, -40, -30);

    // Same matrix with 40 voxels per axis, so only the voxel-to-local step changes: 0.5 / 40 * 2 +
    // 10 = 10.025, and the size on x is 2 / 40 = 0.05.
    const F3DFieldMapping big = m.withExtents(box(0, 0, 0, 39, 39, 39));
    ASSERT_TRUE(big.voxelToWorld(centre, out));
    expectVec(out, 10.025, 20.0375, 30.05);
    ASSERT_TRUE(big.wsVoxelSize(out));
    expectVec(out, 0.05, 0.075, 0.1);
}

TEST(F3DFieldMapping, WorldToVoxelInvertsVoxelToWorld)
{
    // Negative and non-zero minima, plus a voxel outside the extents, check that the round trip
    // holds for any point and not only inside the box.
    const F3DFieldMapping m = F3DFieldMapping::matrix({sample(0.0f, kScaleTranslate)}).withExtents(box(-3, 2, 5, 12, 9, 40));
    const double voxel[3] = {4.25, -7.5, 19.0};
    double world[3], back[3];
    ASSERT_TRUE(m.voxelToWorld(voxel, world));
    ASSERT_TRUE(m.worldToVoxel(world, back));
    expectVec(back, 4.25, -7.5, 19.0);
}

TEST(F3DFieldMapping, TimeSamplesAreEvaluatedAtTimeZero)
{
    const std::array<double, 16> a = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::array<double, 16> b = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 8, 8, 8, 1};
    struct Case {
        const char* name;
        std::vector<F3DMatrixSample> samples;
        double expected00, expected30;
    };
    // At time 0, the interpolated row sits a quarter of the way from -1 to 3, so m00 = 1 + 0.25 *
    // (3 - 1) = 1.5 and m30 = 0.25 * 8 = 2. The last two rows put 0 outside the sample times,
    // where the nearest end sample is held.
    const Case cases[] = {
        {"no sample: identity", {}, 1.0, 0.0},
        {"one sample", {sample(5.0f, b)}, 3.0, 8.0},
        {"interpolated a quarter of the way", {sample(-1.0f, a), sample(3.0f, b)}, 1.5, 2.0},
        {"before all samples: the first", {sample(1.0f, a), sample(2.0f, b)}, 1.0, 0.0},
        {"after all samples: the last", {sample(-2.0f, a), sample(-1.0f, b)}, 3.0, 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const F3DFieldMapping m = F3DFieldMapping::matrix(c.samples);
        // Element 0 is the x scale and element 12 the x translation.
        EXPECT_DOUBLE_EQ(m.localToWorld()[0], c.expected00);
        EXPECT_DOUBLE_EQ(m.localToWorld()[12], c.expected30);
    }
}

TEST(F3DFieldMapping, NullMappingFillsTheUnitCube)
{
    const F3DFieldMapping m = F3DFieldMapping::null().withExtents(box(2, 0, 0, 5, 7, 1));
    const double voxel[3] = {2.5, 4.0, 1.0};
    double out[3];
    // With extents starting at x = 2 and resolution 4, 8, 2, voxel (2.5, 4, 1) maps to ((2.5 - 2)
    // / 4, 4 / 8, 1 / 2) = (0.125, 0.5, 0.5).
    ASSERT_TRUE(m.voxelToWorld(voxel, out));
    expectVec(out, 0.125, 0.5, 0.5);
    ASSERT_TRUE(m.wsVoxelSize(out));
    expectVec(out, 0.25, 0.125, 0.5);
    double back[3];
    // Only success is checked here; out holds the voxel size, reused as a world point.
    ASSERT_TRUE(m.worldToVoxel(out, back));
    EXPECT_FALSE(m.isMatrix());
}

TEST(F3DFieldMapping, FrustumMappingIsRecognisedButNotComputed)
{
    // The frustum kind is kept, but each of the three transforms reports failure instead of a
    // result.
    const F3DFieldMapping m = F3DFieldMapping::frustum().withExtents(box(0, 0, 0, 3, 3, 3));
    EXPECT_EQ(m.kind(), F3DMappingKind::Frustum);
    const double p[3] = {1, 2, 3};
    double out[3];
    EXPECT_FALSE(m.voxelToWorld(p, out));
    EXPECT_FALSE(m.worldToVoxel(p, out));
    EXPECT_FALSE(m.wsVoxelSize(out));
}
