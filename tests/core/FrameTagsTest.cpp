// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/FrameTagsTest.cpp
/// @brief '#' patterns into a caller's buffer, frame-tag expansion of whole
///        texts, fixed-width number texts and printf-to-angle tag rewriting.
#include "core/FrameTags.h"

#include "tests/support/ShownText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace KUtils;
using trxtest::shownText;

// width is the number's field width, frame the number itself, and addDot asks for an extra '.'
// when the pattern holds no '#'.
struct HashCase {
    const char* pattern;
    int width;
    int frame;
    bool addDot;
    const char* expected;
};

TEST(MakeHashFrameName, HashesInsertionAndWidthZero)
{
    // Traces: each '#' run is replaced by the whole frame padded to width, so "##" gives 007007;
    // -5 at width 4 gives -005 with the sign inside the width; 1234 at width 2 is written whole;
    // without '#' the number goes before the last '.', but in "dir.x/a" that dot is in a folder,
    // so it goes at the end; a width of 0 or below drops the '#'s and inserts nothing.
    const HashCase cases[] = {
        {"a_##.ulv", 3, 7, false, "a_007007.ulv"},
        {"a_#.ulv", 4, -5, false, "a_-005.ulv"},
        {"a_#.ulv", 2, 1234, false, "a_1234.ulv"},
        {"a.ulv", 3, 7, true, "a.007.ulv"},
        {"a.ulv", 3, 7, false, "a007.ulv"},
        {"dir.x/a", 2, 7, false, "dir.x/a07"},
        {"a_##.ulv", 0, 7, false, "a_.ulv"},
        {"a_##.ulv", -1, 7, true, "a_.ulv"},
        {"a.ulv", 31, 1, false, "a0000000000000000000000000000001.ulv"},
    };
    for (const HashCase& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " width " + std::to_string(c.width));
        // 64 bytes hold every expected name.
        char dst[64];
        makeHashFrameName(c.pattern, c.width, c.frame, dst, sizeof dst, c.addDot);
        EXPECT_STREQ(dst, c.expected);
    }
}

// The output stops at dstSize - 1 characters, in the middle of a number too;
// the bytes behind the given size stay untouched.
TEST(MakeHashFrameName, CutAtTheBufferSize)
{
    // Twelve '@' bytes, of which only the first 8 are offered, show any write beyond the given
    // size.
    std::vector<char> dst(12, '@');
    // Size 8 leaves room for 7 characters: "ab_" plus "0012", cutting off "_x.ulv".
    makeHashFrameName("ab_##_x.ulv", 4, 12, dst.data(), 8, false);
    EXPECT_STREQ(dst.data(), "ab_0012");
    EXPECT_EQ(std::string(dst.data() + 8, 4), "@@@@");
    makeHashFrameName("ab_##.ulv", 0, 12, dst.data(), 4, false);
    EXPECT_STREQ(dst.data(), "ab_");
    // The cut falls before the insertion point, so no digits appear.
    makeHashFrameName("abcdef.ulv", 3, 1, dst.data(), 6, false);
    EXPECT_STREQ(dst.data(), "abcde");
    // A null pattern still writes the terminator, giving an empty name.
    makeHashFrameName(nullptr, 3, 1, dst.data(), 6, false);
    EXPECT_STREQ(dst.data(), "");
    // A null destination with a nonzero size must simply return.
    makeHashFrameName("a#", 3, 1, nullptr, 6, false);  // nothing to write to
}

// A width whose number text would overflow the 31-character number buffer
// is refused instead of being written past it.
TEST(MakeHashFrameName, RefusesNumberTextsBeyondTheirBuffer)
{
    // 32 is one more than the 31-character number buffer; each refused width leaves an empty name,
    // in '#' form and in dot form alike.
    for (int width : {32, 100, INT_MAX}) {
        SCOPED_TRACE(width);
        char dst[256];
        std::memset(dst, '@', sizeof dst);
        makeHashFrameName("a_#.ulv", width, 7, dst, sizeof dst, false);
        EXPECT_STREQ(dst, "");
        makeHashFrameName("a.ulv", width, 7, dst, sizeof dst, true);
        EXPECT_STREQ(dst, "");
    }
}

TEST(ExpandFrameTags, PrintfAndAngleTags)
{
    struct Case {
        const char* text;
        int frame;
        const char* expected;
    };
    // Traces: %4d of 123456 keeps the last four digits, 3456; %3u of -1 reads it as 4294967295 and
    // keeps 295; %u without a width gives nothing; %x and %% stay as written; "<frame04" without
    // '>' stays text; %099d is capped at 12, giving eleven zeros and 5.
    const Case cases[] = {
        {"a_%4d_%u.ulv", 5, "a_   5_.ulv"},
        {"a_%4d.ulv", 123456, "a_3456.ulv"},
        {"a_%04d.ulv", -5, "a_-005.ulv"},
        {"a_%4d.ulv", -5, "a_  -5.ulv"},
        {"a_%d.ulv", -5, "a_-5.ulv"},
        {"a_%3u.ulv", -1, "a_295.ulv"},
        {"a_%03U.ulv", 7, "a_007.ulv"},
        {"a_<frame04>.f3d", 5, "a_0005.f3d"},
        {"a_<frame>.f3d", 5, "a_5.f3d"},
        {"dir%d/a_%2i", 3, "dir3/a_ 3"},  // folders are expanded too
        {"a_####.ulv", 5, "a_####.ulv"},  // '#' is ordinary here
        {"100%%_%d", 5, "100%%_5"},
        {"a_%x_%d", 5, "a_%x_5"},
        {"<frame04", 5, "<frame04"},
        {"<fram>%d", 5, "<fram>5"},
        {"a%", 5, "a%"},
        {"a_%099d", 5, "a_000000000005"},  // widths are capped at 12
        {"", 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shownText(expandFrameTags(c.text, c.frame)), c.expected);
    }
    // A null text expands to an empty result.
    EXPECT_EQ(shownText(expandFrameTags(nullptr, 1)), "");
}

struct FixedCase {
    int value;
    int width;
    bool zeroPad;
    const char* expected;
};

// Runs each case into a 32-byte buffer, checking both the returned length and the text.
template <size_t N>
void checkFixed(int (*format)(int, char*, int, bool, int), const FixedCase (&cases)[N])
{
    for (const FixedCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " width " + std::to_string(c.width));
        char buf[32];
        EXPECT_EQ(format(c.value, buf, c.width, c.zeroPad, sizeof buf),
                  static_cast<int>(std::strlen(c.expected)));
        EXPECT_STREQ(buf, c.expected);
    }
}

TEST(FormatFixedInt, WidthSignAndCutDigits)
{
    // -123 at width 4 fits sign and digits exactly; a negative width behaves like 0 and writes the
    // plain number, INT_MIN included.
    const FixedCase cases[] = {
        {5, 4, false, "   5"},
        {5, 4, true, "0005"},
        {-5, 4, true, "-005"},
        {-5, 4, false, "  -5"},
        {-123, 4, true, "-123"},
        {-1234, 4, true, "1234"},  // the digits fill the width: no sign
        {123456, 4, false, "3456"},
        {-5, 0, false, "-5"},
        {INT_MIN, 0, false, "-2147483648"},
        {INT_MAX, -3, true, "2147483647"},
        {0, 3, true, "000"},
    };
    checkFixed(formatFixedInt, cases);
}

TEST(FormatFixedUInt, WidthOnlyAndUnsignedDigits)
{
    // -1 is read as 4294967295, ten digits, and at width 4 only 7295 remains; width 31 plus the
    // terminator fills the 32-byte buffer.
    const FixedCase cases[] = {
        {5, 4, false, "   5"},
        {5, 4, true, "0005"},
        {-1, 10, false, "4294967295"},
        {-1, 4, false, "7295"},
        {-1, 16, true, "0000004294967295"},
        {-1, 20, true, "00000000004294967295"},
        {42, 17, false, "               42"},
        {7, 31, true, "0000000000000000000000000000007"},  // the whole buffer
        {5, 0, false, ""},  // no width: nothing, not the plain number
        {5, -2, false, ""},
    };
    checkFixed(formatFixedUInt, cases);
}

// Texts that do not fit the caller's buffer are refused, never written past
// it.
TEST(FormatFixed, RefusesTextsBeyondTheBuffer)
{
    std::vector<char> buf(8, '@');
    // "0005" plus the terminator needs 5 bytes but only 4 are offered: -1 is returned, the first
    // byte becomes the terminator and buf[1] keeps its '@'.
    EXPECT_EQ(formatFixedInt(5, buf.data(), 4, true, 4), -1);
    EXPECT_STREQ(buf.data(), "");
    EXPECT_EQ(buf[1], '@');
    // -12345 needs 6 characters plus the terminator, more than 6 bytes; -1234 needs exactly 6.
    EXPECT_EQ(formatFixedInt(-12345, buf.data(), 0, false, 6), -1);
    EXPECT_EQ(formatFixedInt(-1234, buf.data(), 0, false, 6), 5);
    EXPECT_STREQ(buf.data(), "-1234");
    // Width 8 needs 9 bytes of the 8 offered; width 7 fits.
    EXPECT_EQ(formatFixedUInt(5, buf.data(), 8, true, 8), -1);
    EXPECT_EQ(formatFixedUInt(5, buf.data(), 7, true, 8), 7);
    EXPECT_STREQ(buf.data(), "0000005");
    std::vector<char> wide(40, '@');
    EXPECT_EQ(formatFixedUInt(5, wide.data(), 32, true, 32), -1);
    EXPECT_STREQ(wide.data(), "");
    EXPECT_EQ(wide[1], '@');
    // A null buffer or a size of 0 is refused as well.
    EXPECT_EQ(formatFixedInt(5, nullptr, 4, true, 8), -1);
    EXPECT_EQ(formatFixedInt(5, buf.data(), 4, true, 0), -1);
}

TEST(PrintfTagsToFrameTags, RewritesCancelsAndReopens)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"img.%04d.exr", "img.<frame04>.exr"},
        {"img.%d.exr", "img.<frame>.exr"},
        {"%%d", "%<frame>"},
        {"50%-off%d", "50%-off<frame>"},
        {"a%4Ub%I", "a<frame4>b<frame>"},
        {"a%4", "a%4"},
        {"no tags", "no tags"},
        {"", "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shownText(printfTagsToFrameTags(c.text)), c.expected);
    }
    // A null input gives a result whose c_str() is null.
    EXPECT_EQ(printfTagsToFrameTags(nullptr).c_str(), nullptr);
}

} // namespace
