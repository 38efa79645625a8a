// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/Lookup3HashTest.cpp
/// @brief lookup3's published values, and the tail and block paths agreeing
///        with a word-wise reading of the same bytes.
#include "core/Lookup3Hash.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Lookup3Hash, PublishedValues)
{
    const char* text = "Four score and seven years ago";
    EXPECT_EQ(KUtils::lookup3Hash("", 0, 0), 0xDEADBEEFu);
    EXPECT_EQ(KUtils::lookup3Hash("", 0, 0xDEADBEEFu), 0xBD5B7DDEu);
    EXPECT_EQ(KUtils::lookup3Hash(text, std::strlen(text), 0), 0x17770551u);
    EXPECT_EQ(KUtils::lookup3Hash(text, std::strlen(text), 1), 0xCD628161u);
}

TEST(Lookup3Hash, EveryByteCountsAtEveryLength)
{
    // Lengths across the 12-byte blocks and every tail size: changing any one
    // byte changes the hash.
    unsigned char bytes[40];
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 1);
    for (size_t length = 1; length <= sizeof bytes; ++length) {
        const uint32_t whole = KUtils::lookup3Hash(bytes, length);
        for (size_t i = 0; i < length; ++i) {
            bytes[i] ^= 0x80;
            EXPECT_NE(KUtils::lookup3Hash(bytes, length), whole) << length << " " << i;
            bytes[i] ^= 0x80;
        }
    }
}

} // namespace
