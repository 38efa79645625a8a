// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/RandomTest.cpp
/// @brief The xorshift generator and the bounded append.
#include "core/BoundedAppend.h"
#include "core/Random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

// The generator computed step by step from its definition.
uint64_t referenceStep(uint64_t x)
{
    // Each shift-and-XOR works on the value left by the line before it, so the three steps (right
    // 20, left 41, right 5) must stay in this order to match the generator.
    x ^= x >> 20;
    x ^= x << 41;
    x ^= x >> 5;
    return x;
}

TEST(Random, FollowsTheXorshiftDefinition)
{
    // The seeds cover 0, 1, a mid-range value and the all-ones value, so both ends of the unsigned
    // 64-bit range are traced.
    for (uint64_t seed : {uint64_t{0}, uint64_t{1}, uint64_t{1765000000}, ~uint64_t{0}}) {
        SCOPED_TRACE(seed);
        uint64_t state = 0;
        KUtils::randomSeed(&state, seed);
        // The expected seeded state is the seed XORed with a fixed constant, put through one
        // reference step and then multiplied by the output constant. The multiplication wraps
        // modulo 2^64, as unsigned arithmetic does.
        uint64_t x = referenceStep(seed ^ 0x38ECAC5FB3251675ull);
        EXPECT_EQ(state, x * 0x6A5D39EAE116586Dull);
        // From here x tracks the unmultiplied state. Each randomNext must advance the stored state
        // by exactly one reference step, leave that raw value in state, and return it times the
        // same multiplier.
        x = state;
        for (int i = 0; i < 3; ++i) {
            x = referenceStep(x);
            EXPECT_EQ(KUtils::randomNext(&state), x * 0x6A5D39EAE116586Dull);
            EXPECT_EQ(state, x);
        }
    }
}

// Seed 0 must still give a working, repeatable sequence. The XOR with a nonzero constant before
// the first step keeps the state away from zero.
TEST(Random, SeedZeroGivesAFixedSequence)
{
    uint64_t a = 0;
    uint64_t b = 0;
    KUtils::randomSeed(&a, 0);
    KUtils::randomSeed(&b, 0);
    const uint64_t first = KUtils::randomNext(&a);
    const uint64_t second = KUtils::randomNext(&a);
    EXPECT_NE(first, second);
    EXPECT_EQ(KUtils::randomNext(&b), first);
    EXPECT_EQ(KUtils::randomNext(&b), second);

    uint64_t other = 0;
    KUtils::randomSeed(&other, 1);
    EXPECT_NE(KUtils::randomNext(&other), first);
}

// A zero state that never passed through randomSeed is a fixed point: every shift-XOR of 0 is 0,
// and 0 times the multiplier is 0, so every draw stays 0.
TEST(Random, UnseededZeroStateStaysZero)
{
    uint64_t state = 0;
    EXPECT_EQ(KUtils::randomNext(&state), 0u);
    EXPECT_EQ(KUtils::randomNext(&state), 0u);
    EXPECT_EQ(state, 0u);
}

// If any value repeated among the 10000 draws from seed 42, the set would hold fewer than 10000
// entries.
TEST(Random, DrawsDoNotRepeatQuickly)
{
    uint64_t state = 0;
    KUtils::randomSeed(&state, 42);
    std::set<uint64_t> seen;
    for (int i = 0; i < 10000; ++i) seen.insert(KUtils::randomNext(&state));
    EXPECT_EQ(seen.size(), 10000u);
}

// --- Bounded append -----------------------------------------------------------

TEST(BoundedAppend, Cases)
{
    // Each row gives the starting text in dst, the text appended, the dst size in bytes, the text
    // expected afterwards and the expected return value.
    const struct {
        const char* start;
        const char* src;
        int size;
        const char* text;  // null: dst unchanged
        int result;
    } cases[] = {
        {"ab", "cd", 4, "abc", 2},   {"ab", "cd", 3, "ab", 1},     {"ab", "cd", 2, nullptr, 0},
        {"ab", "cd", 5, "abcd", 3},  {"ab", "cd", 9, "abcd", 3},   {"", "xyz", 1, "", 1},
        {"", "xyz", 3, "xy", 3},     {"ab", "", 9, "ab", 1},       {"ab", nullptr, 9, "ab", 1},
        {"ab", "cd", 0, nullptr, 0}, {"ab", "cd", -1, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << (c.src ? c.src : "(null)")
                                        << " in " << c.size);
        char buffer[16];
        // Filling with '#' marks every byte past the starting terminator, so any write beyond the
        // allowed size shows up as a changed byte.
        std::memset(buffer, '#', sizeof buffer);
        // The copy includes the terminator, so the buffer starts as a valid string followed by '#'
        // bytes.
        std::memcpy(buffer, c.start, std::strlen(c.start) + 1);
        char before[16];
        std::memcpy(before, buffer, sizeof buffer);
        EXPECT_EQ(KUtils::boundedAppend(buffer, c.src, c.size), c.result);
        if (c.text == nullptr) {
            // For sizes 2, 0 and -1 nothing may be written, so all 16 bytes, the terminator
            // included, must match the snapshot.
            EXPECT_EQ(std::memcmp(buffer, before, sizeof buffer), 0);
        } else {
            EXPECT_STREQ(buffer, c.text);
            // The byte at index size is the first one outside dst and must keep its old value. A
            // size of 0 or less is read as index 0 so the index stays inside the buffer.
            EXPECT_EQ(buffer[c.size > 0 ? c.size : 0], before[c.size > 0 ? c.size : 0]);
        }
    }
}

} // namespace
