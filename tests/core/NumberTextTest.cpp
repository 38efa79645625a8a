// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/NumberTextTest.cpp
/// @brief Integers as texts in bases 2 to 16 at the limits, cut buffers, and
///        decimal texts as integers with wrap-around.
#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace {

using namespace KUtils;

// value is 64-bit, so INT_MIN and INT_MAX fit in the table. It is cast back to int at the call.
struct SignedCase {
    int64_t value;
    int base;
    const char* expected;
};

// Every base at both limits of int: the sign appears only in base 10, the
// most negative value is written as its full magnitude.
TEST(NumberText, IntAtLimitsInEveryBase)
{
    // Outside base 10 the magnitude is written without a sign: -255 in base 16 is "FF", and
    // INT_MIN in base 2 is a 1 followed by 31 zeros. Bases outside 2 to 16 give empty text.
    const SignedCase cases[] = {
        {INT_MAX, 2, "1111111111111111111111111111111"},
        {INT_MIN, 2, "10000000000000000000000000000000"},
        {INT_MAX, 3, "12112122212110202101"},
        {INT_MIN, 3, "12112122212110202102"},
        {INT_MAX, 7, "104134211161"},
        {INT_MAX, 8, "17777777777"},
        {INT_MIN, 8, "20000000000"},
        {INT_MAX, 10, "2147483647"},
        {INT_MIN, 10, "-2147483648"},
        {INT_MAX, 11, "A02220281"},
        {INT_MAX, 15, "C87E66B7"},
        {INT_MAX, 16, "7FFFFFFF"},
        {INT_MIN, 16, "80000000"},
        {-255, 10, "-255"},
        {-255, 16, "FF"},
        {-1, 2, "1"},
        {0, 2, "0"},
        {0, 16, "0"},
        {12345, 1, ""},
        {12345, 17, ""},
        {12345, 0, ""},
        {12345, -10, ""},
    };
    for (const SignedCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " base " + std::to_string(c.base));
        char buf[40];
        // The buffer pointer comes back even when the base is refused. 40 bytes hold 32 binary
        // digits plus the terminator.
        EXPECT_EQ(intToBaseText(static_cast<int>(c.value), buf, c.base, sizeof buf), buf);
        EXPECT_STREQ(buf, c.expected);
    }
}

TEST(NumberText, UnsignedAndSixtyFourBitLimits)
{
    char buf[80];
    EXPECT_STREQ(uintToBaseText(UINT_MAX, buf, 16, sizeof buf), "FFFFFFFF");
    EXPECT_STREQ(uintToBaseText(UINT_MAX, buf, 10, sizeof buf), "4294967295");
    EXPECT_STREQ(uintToBaseText(UINT_MAX, buf, 2, sizeof buf), std::string(32, '1').c_str());
    EXPECT_STREQ(uintToBaseText(UINT_MAX, buf, 9, sizeof buf), "12068657453");
    // A 32-byte size is enough for 16 hex digits plus the terminator.
    EXPECT_STREQ(uint64ToBaseText(UINT64_MAX, buf, 16, 32), "FFFFFFFFFFFFFFFF");
    EXPECT_STREQ(uint64ToBaseText(UINT64_MAX, buf, 10, sizeof buf), "18446744073709551615");
    EXPECT_STREQ(uint64ToBaseText(UINT64_MAX, buf, 2, sizeof buf), std::string(64, '1').c_str());
    EXPECT_STREQ(uint64ToBaseText(UINT64_MAX, buf, 13, sizeof buf), "219505A9511A867B72");
    // The 64-bit signed form follows the same rule: a '-' only in base 10, and the full magnitude
    // of INT64_MIN in the other bases.
    EXPECT_STREQ(int64ToBaseText(INT64_MIN, buf, 10, sizeof buf), "-9223372036854775808");
    EXPECT_STREQ(int64ToBaseText(INT64_MIN, buf, 16, sizeof buf), "8000000000000000");
    EXPECT_STREQ(int64ToBaseText(INT64_MIN, buf, 2, sizeof buf),
                 ("1" + std::string(63, '0')).c_str());
    EXPECT_STREQ(int64ToBaseText(INT64_MAX, buf, 10, sizeof buf), "9223372036854775807");
    EXPECT_STREQ(int64ToBaseText(INT64_MAX, buf, 5, sizeof buf), "1104332401304422434310311212");
    EXPECT_STREQ(uint64ToBaseText(0, buf, 7, sizeof buf), "0");
    EXPECT_STREQ(uint64ToBaseText(UINT64_MAX, buf, 17, sizeof buf), "");
}

// A small buffer keeps the lowest-order digits; the sign needs room too.
TEST(NumberText, SmallBufferKeepsLowDigits)
{
    char buf[8];
    // Size 4 leaves room for 3 characters, so 12345 keeps its low digits "345". For -255, the
    // digits take all 3 places and the sign is dropped. Size 5 leaves room for the sign.
    EXPECT_STREQ(intToBaseText(12345, buf, 10, 4), "345");
    EXPECT_STREQ(intToBaseText(-255, buf, 10, 4), "255");
    EXPECT_STREQ(intToBaseText(-255, buf, 10, 5), "-255");
    // Size 1 holds only the terminator, so even 0 gives empty text.
    EXPECT_STREQ(intToBaseText(0, buf, 10, 1), "");
    EXPECT_STREQ(intToBaseText(7, buf, 10, 1), "");
    EXPECT_STREQ(uint64ToBaseText(0xABCDEF, buf, 16, 3), "EF");
    // A size below 1 writes nothing at all.
    buf[0] = 'x';
    // A size of 0 still returns the buffer and writes nothing.
    EXPECT_EQ(intToBaseText(5, buf, 10, 0), buf);
    EXPECT_EQ(buf[0], 'x');
}

// asInt is the expected textToInt result and asInt64 the expected textToInt64 result for the same
// text.
struct ParseCase {
    const char* text;
    int64_t asInt;
    int64_t asInt64;
};

TEST(NumberText, TextToIntegerCases)
{
    // Leading white space is skipped. Any other character, a trailing space included, gives 0.
    // "-+42" reads as 42, while "+-42" and "--42" give 0. Overflow wraps to the low bits: 2^31
    // becomes INT_MIN as int, 2^32 becomes 0, and 2^63 - 1 becomes -1 as int. 2^63 becomes
    // INT64_MIN, and 2^64 becomes 0 in both widths.
    const ParseCase cases[] = {
        {" -42", -42, -42},
        {"\t\n 7", 7, 7},
        {"-+42", 42, 42},
        {"+42", 42, 42},
        {"+-42", 0, 0},
        {"--42", 0, 0},
        {"42 ", 0, 0},
        {"4x2", 0, 0},
        {"", 0, 0},
        {"   ", 0, 0},
        {"-", 0, 0},
        {"2147483647", INT_MAX, 2147483647},
        {"2147483648", INT_MIN, 2147483648LL},
        {"-2147483648", INT_MIN, -2147483648LL},
        {"4294967296", 0, 4294967296LL},
        {"9223372036854775807", -1, INT64_MAX},
        {"9223372036854775808", 0, INT64_MIN},
        {"-9223372036854775808", 0, INT64_MIN},
        {"18446744073709551616", 0, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(textToInt(c.text), c.asInt);
        EXPECT_EQ(textToInt64(c.text), c.asInt64);
    }
    // Null text reads as 0 in both widths.
    EXPECT_EQ(textToInt(nullptr), 0);
    EXPECT_EQ(textToInt64(nullptr), 0);
}

} // namespace
