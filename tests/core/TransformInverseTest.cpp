// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/TransformInverseTest.cpp
/// @brief Inverse of the 3x3 matrix and of the affine frame transform.
#include "core/TransformInverse.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using Transform = std::array<float, 12>;
using Matrix = std::array<float, 9>;

bool sameBits(const float* a, const float* b, int n) { return std::memcmp(a, b, sizeof(float) * n) == 0; }

// m·inv, taken in double, is the identity to within 1e-6.
void expectProductIsIdentity(const float* m, const float* inv)
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const double sum = double(m[r * 3]) * inv[c] + double(m[r * 3 + 1]) * inv[3 + c] +
                               double(m[r * 3 + 2]) * inv[6 + c];
            EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-6) << r << "," << c;
        }
    }
}

TEST(InvertAffineTransform, IdentityNegatesTranslation)
{
    Transform xf{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3};
    ASSERT_TRUE(KUtils::invertAffineTransform(xf.data()));
    const Transform expected{1, 0, 0, 0, 1, 0, 0, 0, 1, -1, -2, -3};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(xf[i], expected[i]) << i;
}

TEST(InvertAffineTransform, DiagonalScaleAndTranslation)
{
    Transform xf{2, 0, 0, 0, 4, 0, 0, 0, 0.5f, 2, 4, 1};
    ASSERT_TRUE(KUtils::invertAffineTransform(xf.data()));
    const Transform expected{0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 2, -1, -1, -2};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(xf[i], expected[i]) << i;
}

// p·M + t followed by the inverse gives p back.
TEST(InvertAffineTransform, UndoesTheTransform)
{
    const Transform xf{0.8f, 0.6f, 0, -0.6f, 0.8f, 0, 0.1f, 0.2f, 3, 10, -5, 7.5f};
    Transform inv = xf;
    ASSERT_TRUE(KUtils::invertAffineTransform(inv.data()));
    const float p[3] = {1.5f, -2.25f, 4};
    float q[3];
    float back[3];
    for (int c = 0; c < 3; ++c) q[c] = p[0] * xf[c] + p[1] * xf[3 + c] + p[2] * xf[6 + c] + xf[9 + c];
    for (int c = 0; c < 3; ++c)
        back[c] = q[0] * inv[c] + q[1] * inv[3 + c] + q[2] * inv[6 + c] + inv[9 + c];
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], p[c], 1e-5f) << c;
}

TEST(InvertMatrix3x3, ProductWithOriginalIsIdentity)
{
    const Matrix m{2, -1, 0.5f, 3, 4, -2, 0.25f, 1, 5};
    Matrix inv = m;
    ASSERT_TRUE(KUtils::invertMatrix3x3(inv.data()));
    expectProductIsIdentity(m.data(), inv.data());
}

// The determinant in double, each cofactor scaled in double: a value whose
// float-only evaluation would round differently.
TEST(InvertMatrix3x3, CofactorsScaledInDoublePrecision)
{
    Matrix m{3, 0, 0, 0, 3, 0, 0, 0, 3};
    ASSERT_TRUE(KUtils::invertMatrix3x3(m.data()));
    // 9 / 27 in double, rounded once to float.
    EXPECT_EQ(m[0], static_cast<float>(9.0 / 27.0));
    EXPECT_EQ(m[4], m[0]);
    EXPECT_EQ(m[1], 0.0f);
}

// Voxel sizes far from 1 either way: every entry of the inverse is right
// wherever it is a finite float. Minors taken in single precision underflow
// below sizes of about 1e-19 and gave a finite matrix of zeros.
TEST(InvertAffineTransform, TinyAndHugeScalesInvertRight)
{
    for (float s : {1e-20f, 1e-25f, 1e-30f, 1.5625e-32f, 1e-38f, 1e20f, 1e30f, 1e38f}) {
        SCOPED_TRACE(s);
        // A scaled rotation about z, then a diagonal scale, each moved by
        // less than a voxel.
        const Transform cases[] = {
            {0.8f * s, 0.6f * s, 0, -0.6f * s, 0.8f * s, 0, 0, 0, s, 0.3f * s, -0.2f * s, 0.5f * s},
            {s, 0, 0, 0, 2 * s, 0, 0, 0, 1.5f * s, 0.4f * s, 0.6f * s, -0.1f * s},
        };
        for (const Transform& xf : cases) {
            Transform inv = xf;
            ASSERT_TRUE(KUtils::invertAffineTransform(inv.data()));
            expectProductIsIdentity(xf.data(), inv.data());
            // The translation moves the origin back: t·M⁻¹ + t' = 0, in voxels.
            for (int c = 0; c < 3; ++c) {
                const double back = double(xf[9]) * inv[c] + double(xf[10]) * inv[3 + c] +
                                    double(xf[11]) * inv[6 + c] + inv[9 + c];
                EXPECT_NEAR(back, 0.0, 1e-5) << c;
            }
        }
    }
}

TEST(InvertAffineTransform, RejectsSingularOrNonFiniteInput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        Transform xf;
    } cases[] = {
        {"zero row", {1, 2, 3, 0, 0, 0, 4, 5, 6, 1, 1, 1}},
        {"zero matrix", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}},
        {"equal rows", {1, 2, 3, 1, 2, 3, 0, 0, 1, 0, 0, 0}},
        {"NaN entry", {1, 0, 0, 0, nan, 0, 0, 0, 1, 0, 0, 0}},
        {"infinite entry", {inf, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
        {"NaN translation", {1, 0, 0, 0, 1, 0, 0, 0, 1, nan, 0, 0}},
        {"inverse overflows", {1e-39f, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
        {"translation overflows", {1e-20f, 0, 0, 0, 1, 0, 0, 0, 1, 1e30f, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transform xf = c.xf;
        EXPECT_FALSE(KUtils::invertAffineTransform(xf.data()));
        EXPECT_TRUE(sameBits(xf.data(), c.xf.data(), 12));
    }
}

TEST(InvertMatrix3x3, RejectsSingularMatrixUnchanged)
{
    const Matrix zeroRow{1, 2, 3, 0, 0, 0, 4, 5, 6};
    Matrix m = zeroRow;
    EXPECT_FALSE(KUtils::invertMatrix3x3(m.data()));
    EXPECT_TRUE(sameBits(m.data(), zeroRow.data(), 9));

    const Matrix withNan{1, 0, 0, 0, 1, 0, 0, 0, std::numeric_limits<float>::quiet_NaN()};
    m = withNan;
    EXPECT_FALSE(KUtils::invertMatrix3x3(m.data()));
    EXPECT_TRUE(sameBits(m.data(), withNan.data(), 9));
}

} // namespace
