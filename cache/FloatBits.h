// SPDX-License-Identifier: Apache-2.0
/// @file cache/FloatBits.h
/// @brief Floats given by their bit patterns.
#pragma once

#include <cstdint>
#include <cstring>

/// The float whose IEEE-754 single-precision bits are `bits`.
inline float floatFromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

/// The float nearest to 1/255, the scale of a packed colour byte.
constexpr uint32_t kColourScaleBits = 0x3B808081u;
