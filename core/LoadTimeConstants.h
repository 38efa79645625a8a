// SPDX-License-Identifier: Apache-2.0
/// @file core/LoadTimeConstants.h
/// @brief The library's math constants (four-lane masks, 3x3 identity and
///        zero matrices) and its two 64-bit start-up values.
///
/// All of them are constant-initialised: they hold their values before any
/// entry point of the library runs, need no start-up code and depend on no
/// order between units. Nothing in the library reads them at present.
#pragma once

#include <cstdint>

namespace KUtils {
namespace math {

/// Mask i of four int32 lanes: lane k is -1 (all bits set) when bit k of i
/// is set, otherwise 0; i runs from 0 to 15.
inline constexpr int32_t kLaneMasks[16][4] = {
    {0, 0, 0, 0},     {-1, 0, 0, 0},     {0, -1, 0, 0},     {-1, -1, 0, 0},
    {0, 0, -1, 0},    {-1, 0, -1, 0},    {0, -1, -1, 0},    {-1, -1, -1, 0},
    {0, 0, 0, -1},    {-1, 0, 0, -1},    {0, -1, 0, -1},    {-1, -1, 0, -1},
    {0, 0, -1, -1},   {-1, 0, -1, -1},   {0, -1, -1, -1},   {-1, -1, -1, -1},
};

/// The 3 by 3 identity matrix, rows first.
inline constexpr float kIdentity3x3[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

/// The 3 by 3 matrix of zeros.
inline constexpr float kZero3x3[3][3] = {};

} // namespace math

/// Two 64-bit values that are 0 from the moment the library is loaded.
inline constexpr int64_t kStartupValues[2] = {0, 0};

} // namespace KUtils
