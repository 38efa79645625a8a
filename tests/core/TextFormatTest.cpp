// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/TextFormatTest.cpp
/// @brief Texts of numbers: 64-bit decimals at their widest, durations,
///        version numbers, identifiers and the locale's decimal point.
#include "core/TextFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The extreme values give the longest texts: kMin's "-9223372036854775808" has 20 characters, so
// these cases show whether the declared buffer sizes hold a text plus its terminator.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Calls fn on a buffer of exactly `size` bytes between guard bytes.
template <class Fn>
std::string inExactBuffer(int size, Fn fn)
{
    // The text gets size bytes starting at index 1, with a 0x7f guard byte at each end; a write
    // one byte too far overwrites index size+1, the back guard.
    std::string guarded(static_cast<size_t>(size) + 2, '\x7f');
    fn(&guarded[1]);
    EXPECT_EQ(guarded.front(), '\x7f');
    EXPECT_EQ(guarded.back(), '\x7f') << "wrote past " << size << " bytes";
    return std::string(&guarded[1]);
}

TEST(TextFormat, Int64Texts)
{
    struct Case {
        int64_t value;
        const char* plain;
        const char* grouped;
    };
    const Case cases[] = {
        {0, "0", "0"},
        {999, "999", "999"},
        {1000, "1000", "1,000"},
        {-123456, "-123456", "-123,456"},
        {-1234567, "-1234567", "-1,234,567"},
        {kMax, "9223372036854775807", "9,223,372,036,854,775,807"},
        {kMin, "-9223372036854775808", "-9,223,372,036,854,775,808"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        // Each value is formatted into a buffer of exactly the declared size, first plain and then
        // with comma groups of three digits.
        EXPECT_EQ(inExactBuffer(KUtils::kInt64TextSize, [&](char* b) { KUtils::int64ToText(c.value, b); }),
                  c.plain);
        EXPECT_EQ(inExactBuffer(KUtils::kInt64GroupedTextSize,
                                [&](char* b) { KUtils::int64ToGroupedText(c.value, b); }),
                  c.grouped);
    }
    char buf[KUtils::kInt64TextSize];
    // int64ToText returns the buffer it was given.
    EXPECT_EQ(KUtils::int64ToText(5, buf), buf);
    // UINT64_MAX has 20 digits, the same length as kMin's text, so it fits kInt64TextSize too.
    EXPECT_EQ(inExactBuffer(KUtils::kInt64TextSize, [](char* b) { KUtils::uint64ToText(UINT64_MAX, b); }),
              "18446744073709551615");
    EXPECT_EQ(inExactBuffer(KUtils::kInt64TextSize, [](char* b) { KUtils::uint64ToText(0, b); }), "0");
}

TEST(TextFormat, Durations)
{
    struct Case {
        int ms;
        const char* text;
    };
    // Hours and minutes are padded to two places and seconds to four with one decimal, e.g.
    // 3723500 ms gives " 1h  2m  3.5s"; above 99 hours the hours widen the text.
    const Case cases[] = {
        {(3600 + 120 + 3) * 1000 + 500, " 1h  2m  3.5s"},
        {0, " 0h  0m  0.0s"},
        {59900, " 0h  0m 59.9s"},
        {36000000, "10h  0m  0.0s"},
        // single precision: the largest count is 2147483.75 seconds
        {2147483647, "596h 31m 23.8s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int n = 0;
        const std::string text =
            inExactBuffer(KUtils::kDurationTextSize, [&](char* b) { n = KUtils::formatDuration(c.ms, b); });
        EXPECT_EQ(text, c.text);
        // The returned count excludes the terminator.
        EXPECT_EQ(n, static_cast<int>(text.size()));
    }
}

TEST(TextFormat, VersionText)
{
    char buf[16];
    // The low three bytes are printed as hex fields, the first without padding: 0x31200 gives 3,
    // 12, 00, and in 0x7fabcdef the top byte 0x7f is dropped.
    EXPECT_EQ(KUtils::formatVersionText(0x31200, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "3.12.00");
    EXPECT_EQ(KUtils::formatVersionText(0x7fabcdef, buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "ab.cd.ef");
    // Seven characters need 8 bytes, so a 5-byte buffer gets -1 plus a terminated "3.12" that
    // stays inside it.
    EXPECT_EQ(inExactBuffer(5, [](char* b) { EXPECT_EQ(KUtils::formatVersionText(0x31200, b, 5), -1); }),
              "3.12");
}

TEST(TextFormat, SanitizeIdentifier)
{
    char buf[32];
    // Every byte that is not an ASCII letter or digit becomes '_', so the two bytes of the UTF-8
    // 'é' give two underscores.
    EXPECT_EQ(KUtils::sanitizeIdentifier("a-b c.9Z\xC3\xA9", buf), 10);
    EXPECT_STREQ(buf, "a_b_c_9Z__");
    EXPECT_EQ(KUtils::sanitizeIdentifier("", buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(inExactBuffer(4, [](char* b) { KUtils::sanitizeIdentifier("a/b", b); }), "a_b");
}

TEST(TextFormat, LocalizeDecimalPoint)
{
    char buf[32];
    EXPECT_EQ(KUtils::localizeDecimalPoint("1,5", buf), 3);
    EXPECT_STREQ(buf, "1.5");  // the C locale's point
    EXPECT_EQ(KUtils::localizeDecimalPoint("1.5.5", buf), 5);
    EXPECT_STREQ(buf, "1.5.5");

    // The name is copied because the next setlocale call may overwrite the returned string.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    bool switched = false;
    // Locale names are spelled differently from system to system, so several are tried.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            switched = true;
            break;
        }
    }
    if (switched) {
        KUtils::localizeDecimalPoint("1.5", buf);
        EXPECT_STREQ(buf, "1,5");
    }
    // The locale is restored before GTEST_SKIP, which returns from the test, so later tests run in
    // the original locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!switched) GTEST_SKIP() << "no locale with a ',' decimal point is installed";
}

} // namespace
