// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/LoadTimeConstantsTest.cpp
/// @brief The math constants and the start-up values hold their values
///        before any code runs.
#include "core/LoadTimeConstants.h"

#include <gtest/gtest.h>

namespace {

using namespace KUtils;

// Constant initialisation: usable in constant expressions, so no start-up
// code can run late or in the wrong order.
static_assert(math::kLaneMasks[5][0] == -1 && math::kLaneMasks[5][1] == 0, "lane masks");
static_assert(math::kIdentity3x3[2][2] == 1.0f, "identity");
static_assert(kStartupValues[0] == 0 && kStartupValues[1] == 0, "start-up values");

TEST(LoadTimeConstants, LaneMaskLanesFollowTheBitsOfTheIndex)
{
    for (int i = 0; i < 16; ++i) {
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "mask " << i << " lane " << k);
            EXPECT_EQ(math::kLaneMasks[i][k], (i >> k & 1) ? -1 : 0);
        }
    }
}

TEST(LoadTimeConstants, IdentityAndZeroMatrices)
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(math::kIdentity3x3[r][c], r == c ? 1.0f : 0.0f);
            EXPECT_EQ(math::kZero3x3[r][c], 0.0f);
        }
    }
}

} // namespace
