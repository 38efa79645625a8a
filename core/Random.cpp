// SPDX-License-Identifier: Apache-2.0
/// @file core/Random.cpp
/// @brief A 64-bit xorshift generator with a multiplying output stage.
#include "core/Random.h"

namespace KUtils {
namespace {

constexpr uint64_t kSeedMix = 0x38ECAC5FB3251675ull;
constexpr uint64_t kOutputFactor = 0x6A5D39EAE116586Dull;

uint64_t xorshift(uint64_t x)
{
    x ^= x >> 20;
    x ^= x << 41;
    x ^= x >> 5;
    return x;
}

} // namespace

void randomSeed(uint64_t* state, uint64_t seed) { *state = xorshift(seed ^ kSeedMix) * kOutputFactor; }

uint64_t randomNext(uint64_t* state)
{
    *state = xorshift(*state);
    return *state * kOutputFactor;
}

} // namespace KUtils
