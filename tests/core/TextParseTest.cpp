// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/TextParseTest.cpp
/// @brief Whole-string number parsers at the 32-bit and float limits, with
///        signs, spaces and trailing text, and the date text.
#include "core/TextParse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

using namespace KUtils;

constexpr int32_t kUntouched = 0x5A5A5A5A;

struct IntCase {
    const char* text;
    bool ok;
    int32_t value;  // checked when ok; otherwise the output must be untouched
};

TEST(ParseInt, LimitsSignsSpacesAndTrailingText)
{
    const IntCase cases[] = {
        {"0", true, 0},
        {"12", true, 12},
        {"+12", true, 12},
        {"-12", true, -12},
        {"007", true, 7},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        // One past each limit is a range error although long holds it.
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"4294967295", false, 0},
        {"99999999999999999999", false, 0},
        {" 12", false, 0},
        {"12 ", false, 0},
        {"+ 12", false, 0},
        {"- 1", false, 0},
        {"12x", false, 0},
        {"1.5", false, 0},
        {"0x10", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {"x", false, 0},
        {"", false, 0},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        int32_t out = kUntouched;
        EXPECT_EQ(parseInt(&out, c.text), c.ok);
        EXPECT_EQ(out, c.ok ? c.value : kUntouched);
    }
    int32_t out = kUntouched;
    EXPECT_FALSE(parseInt(&out, nullptr));
    EXPECT_EQ(out, kUntouched);
}

struct UIntCase {
    const char* text;
    int32_t base;
    bool ok;
    uint32_t value;
};

TEST(ParseUInt, BasesLimitsSignsAndTrailingText)
{
    const UIntCase cases[] = {
        {"12", 10, true, 12},
        {"12x", 10, false, 0},
        {"ff", 16, true, 255},
        {"FF", 16, true, 255},
        {"ff", 10, false, 0},
        {"0x1f", 16, true, 31},
        {"0x1f", 0, true, 31},
        {"017", 0, true, 15},
        {"z", 36, true, 35},
        {"101", 2, true, 5},
        {"102", 2, false, 0},
        {"4294967295", 10, true, 0xFFFFFFFFu},
        {"ffffffff", 16, true, 0xFFFFFFFFu},
        // Beyond 32 bits is a range error, as with a 32-bit strtoul.
        {"4294967296", 10, false, 0},
        {"100000000", 16, false, 0},
        {"18446744073709551615", 10, false, 0},
        {"99999999999999999999999", 10, false, 0},
        // Base 10 or less wants a digit first: no sign, no space.
        {"+1", 10, false, 0},
        {"-1", 10, false, 0},
        {" 1", 10, false, 0},
        {"1 ", 10, false, 0},
        // Above base 10 the conversion's own space and sign are taken; a '-'
        // negates modulo 2^32 once the magnitude fits.
        {" ff", 16, true, 255},
        {"+ff", 16, true, 255},
        {"-1", 16, true, 0xFFFFFFFFu},
        {"-ffffffff", 16, true, 1},
        {"-100000000", 16, false, 0},
        {"ff ", 16, false, 0},
        // Invalid bases.
        {"1", 1, false, 0},
        {"1", -1, false, 0},
        {"1", 37, false, 0},
        {"", 10, false, 0},
    };
    for (const UIntCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' base " + std::to_string(c.base));
        int32_t out = kUntouched;
        EXPECT_EQ(parseUInt(&out, c.text, c.base), c.ok);
        EXPECT_EQ(static_cast<uint32_t>(out), c.ok ? c.value : static_cast<uint32_t>(kUntouched));
    }
}

// A failed conversion leaves errno set; the next one must not inherit it.
TEST(ParseUInt, ClearsErrnoBeforeConverting)
{
    int32_t out = 0;
    ASSERT_FALSE(parseUInt(&out, "99999999999999999999999", 10));
    EXPECT_TRUE(parseUInt(&out, "7", 10));
    EXPECT_EQ(out, 7);
    ASSERT_FALSE(parseInt(&out, "99999999999999999999999"));
    EXPECT_TRUE(parseInt(&out, "8"));
    EXPECT_EQ(out, 8);
    float f = 0.0f;
    ASSERT_FALSE(parseFloat(&f, "1e999"));
    EXPECT_TRUE(parseFloat(&f, "2.5"));
    EXPECT_EQ(f, 2.5f);
}

struct FloatCase {
    const char* text;
    bool ok;
    float stored;  // what *out holds afterwards (NaN: untouched)
};

TEST(ParseFloat, SignsRangeAndTrailingText)
{
    const float untouched = NAN;
    const float inf = INFINITY;
    const FloatCase cases[] = {
        {"1.5", true, 1.5f},
        {"-1.5", true, -1.5f},
        {"+2", true, 2.0f},
        {"1e3", true, 1000.0f},
        {"3.4028234e38", true, 3.4028234e38f},
        {"-3.4028234e38", true, -3.4028234e38f},
        {"1e-50", true, 0.0f},
        // The value is stored before the whole-text test.
        {"1.5x", false, 1.5f},
        {"1.5 ", false, 1.5f},
        // A double that overflows the float range is a failure.
        {"1e39", false, inf},
        {"-1e39", false, -inf},
        {"3.5e38", false, inf},
        // Beyond the double range: a range error.
        {"1e999", false, inf},
        // The first byte must be a digit or a sign.
        {" 1.5", false, untouched},
        {".5", false, untouched},
        {"x", false, untouched},
        {"", false, untouched},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        float out = untouched;
        EXPECT_EQ(parseFloat(&out, c.text), c.ok);
        if (std::isnan(c.stored)) {
            EXPECT_TRUE(std::isnan(out));
        } else {
            EXPECT_EQ(out, c.stored);
        }
    }
}

TEST(ParseFloatN, StopsExactlyAtTheLengthOrTheEnd)
{
    struct Case {
        const char* text;
        int32_t length;
        bool ok;
    };
    const Case cases[] = {
        {"1.25abc", 4, true},
        {"1.25abc", 3, false},
        {"1.25abc", 5, false},
        {"1.25", 10, true},
        {"1.25", 4, true},
        {"1e39abc", 4, false},
        {"-1e39", 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' length " + std::to_string(c.length));
        float out = 0.0f;
        EXPECT_EQ(parseFloatN(&out, c.text, c.length), c.ok);
    }
    float out = 0.0f;
    ASSERT_TRUE(parseFloatN(&out, "1.25abc", 4));
    EXPECT_EQ(out, 1.25f);
}

struct DateCase {
    const char* text;
    bool ok;
    int year;
    int month;
    int day;
};

TEST(ParseDateText, MonthNamesNumbersAndDays)
{
    const DateCase cases[] = {
        {"2015/Jan/05", true, 2015, 0, 5},
        {"2016/Feb/29", true, 2016, 1, 29},
        {"2000/Feb/29", true, 2000, 1, 29},
        {"2015/Feb/29", false, 0, 0, 0},
        {"1900/Feb/29", false, 0, 0, 0},
        {"2015/13/01", false, 0, 0, 0},
        {"2015/12/31", true, 2015, 11, 31},
        {"2015/0/01", false, 0, 0, 0},
        {"15/Jan/05", false, 0, 0, 0},
        {"2015/Jan", false, 0, 0, 0},
        {"2015 jan 5", true, 2015, 0, 5},
        {"  2015/JAN/5", true, 2015, 0, 5},
        {"2015/January/31", true, 2015, 0, 31},
        {"2015/Apr/31", false, 0, 0, 0},
        {"2015/Xyz/01", false, 0, 0, 0},
        {"2015/Jan/00", false, 0, 0, 0},
        {"2015/Jan/5x", true, 2015, 0, 5},
        {"2500/Jan/01", false, 0, 0, 0},
        {"0000/Jan/01", true, 0, 0, 1},
        {"", false, 0, 0, 0},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        int year = -1;
        int month = -1;
        int day = -1;
        EXPECT_EQ(parseDateText(c.text, &year, &month, &day), c.ok);
        EXPECT_EQ(year, c.ok ? c.year : -1);
        EXPECT_EQ(month, c.ok ? c.month : -1);
        EXPECT_EQ(day, c.ok ? c.day : -1);
    }
}

} // namespace
