// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/FrameFileNameTest.cpp
/// @brief Frame tags in file names: names made from patterns, tag detection,
///        padded numbers, frame numbers read from names, path pieces.
#include "core/FrameFileName.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using KUtils::HeapString;
using KUtils::kNoFrame;
using KUtils::kUnsetFrame;
using KUtils::makeFrameFileName;

// text is used only when frame is kNoFrame, and it fills every tag in place of a number.
struct NameCase {
    const char* pattern;
    int frame;
    const char* text;
    const char* expected;
};

TEST(MakeFrameFileName, FillsEveryKindOfTag)
{
    // Only the part after the last '/' or '\' is examined. Tags that are not closed or not
    // recognized stay as written. A width wider than 12 gives 12 digits, so 14 '#' give twelve. A
    // number longer than its width is written in full. A minus sign counts toward a zero-filled
    // width: "####" with -5 gives "-005".
    const NameCase cases[] = {
        // '#' runs: zero-filled to the run's length, at most 12 digits.
        {"C:\\cache\\fire_####.ulv", 5, nullptr, "C:\\cache\\fire_0005.ulv"},
        {"/cache/fire_#.ulv", 1234, nullptr, "/cache/fire_1234.ulv"},
        {"a_############.ulv", 5, nullptr, "a_000000000005.ulv"},
        {"a_##############.ulv", 5, nullptr, "a_000000000005.ulv"},
        {"a_####.ulv", -5, nullptr, "a_-005.ulv"},
        {"a_##.ulv", -5, nullptr, "a_-5.ulv"},
        {"a_####_##.ulv", 7, nullptr, "a_0007_07.ulv"},
        // printf-style tags.
        {"out_%04d.vdb", 12, nullptr, "out_0012.vdb"},
        {"out_%d.vdb", -3, nullptr, "out_-3.vdb"},
        {"a_%4d.ulv", 5, nullptr, "a_   5.ulv"},
        {"a_%4d.ulv", -5, nullptr, "a_  -5.ulv"},
        {"a_%05d.ulv", -12, nullptr, "a_-0012.ulv"},
        {"a_%3d.ulv", 12345, nullptr, "a_12345.ulv"},
        {"a_%4u.ulv", -1, nullptr, "a_4294967295.ulv"},
        {"a_%06U.ulv", 42, nullptr, "a_000042.ulv"},
        {"a_%2i%I%D.ulv", 3, nullptr, "a_ 333.ulv"},
        {"a_%012d.ulv", 5, nullptr, "a_000000000005.ulv"},
        {"a_%099d.ulv", 5, nullptr, "a_000000000005.ulv"},
        {"a_%99999999999999999999d.ulv", 5, nullptr, "a_           5.ulv"},
        {"a_%%d-#.ulv", 5, nullptr, "a_%%d-5.ulv"},
        {"a_%x_#.ulv", 5, nullptr, "a_%x_5.ulv"},
        {"a_%", 5, nullptr, "a_%"},
        {"a_%04", 5, nullptr, "a_%04"},
        // angle tags.
        {"a_<frame04>.f3d", 5, nullptr, "a_0005.f3d"},
        {"a_<frame>.f3d", 5, nullptr, "a_5.f3d"},
        {"a_<frame3>.f3d", 5, nullptr, "a_  5.f3d"},
        {"a_<frame020>.f3d", 5, nullptr, "a_000000000005.f3d"},
        {"a_<frame04.f3d", 5, nullptr, "a_<frame04.f3d"},
        {"a_<fram>#.f3d", 5, nullptr, "a_<fram>5.f3d"},
        {"a<#.ulv", 5, nullptr, "a<#.ulv"},
        {"a_<", 5, nullptr, "a_<"},
        {"#<", 5, nullptr, "5<"},
        {"a_<frame", 5, nullptr, "a_<frame"},
        {"a_<frame0", 5, nullptr, "a_<frame0"},
        // the folder part is never examined.
        {"run#\\shot_#.ulv", 5, nullptr, "run#\\shot_5.ulv"},
        {"run_%04d/shot.ulv", 5, nullptr, "run_%04d/shot.ulv"},
        // no number: the first 15 characters of text in place of every tag.
        {"a_####.ulv", kNoFrame, "*", "a_*.ulv"},
        {"a_%04d_<frame>.ulv", kNoFrame, "#", "a_#_#.ulv"},
        {"a_####.ulv", kNoFrame, "", "a_.ulv"},
        {"a_#.ulv", kNoFrame, "0123456789abcdefgh", "a_0123456789abcde.ulv"},
        // not yet set: every tag becomes the empty text.
        {"a_####.ulv", kUnsetFrame, nullptr, "a_.ulv"},
        {"a_%4u_%d_<frame04>.ulv", kUnsetFrame, nullptr, "a___.ulv"},
        // extremes of the range.
        {"a_#.ulv", INT_MAX - 1, nullptr, "a_2147483646.ulv"},
        {"a_#.ulv", INT_MIN + 1, nullptr, "a_-2147483647.ulv"},
        {"a_############.ulv", INT_MIN + 1, nullptr, "a_-02147483647.ulv"},
        {"a_%u.ulv", INT_MIN + 1, nullptr, "a_2147483649.ulv"},
        {"plain.ulv", 5, nullptr, "plain.ulv"},
        {"", 5, nullptr, ""},
    };
    // The trace shows the pattern and frame of the failing case.
    for (const NameCase& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " frame " + std::to_string(c.frame));
        EXPECT_STREQ(makeFrameFileName(c.pattern, c.frame, c.text).c_str(), c.expected);
    }
}

// A null pattern gives an empty name, not a null one.
TEST(MakeFrameFileName, NullPatternGivesEmptyText)
{
    EXPECT_STREQ(makeFrameFileName(nullptr, 5, nullptr).c_str(), "");
}

TEST(MakeFrameFileName, PatternEndingInAngleStaysWithinTheText)
{
    // The character behind a '<' is passed over; at the end of the text that
    // character is the terminator, and scanning must stop there.
    const char buffer[] = {'a', '_', '<', '\0', '#', '#', '\0'};
    EXPECT_STREQ(makeFrameFileName(buffer, 5, nullptr).c_str(), "a_<");
    EXPECT_FALSE(KUtils::hasFrameTag(buffer));
}

TEST(HasFrameTag, UsesTheSameGrammarOverTheWholeText)
{
    // hasFrameTag follows the same tag rules but reads the folder part too. "run#/shot.ulv"
    // therefore counts as tagged, though makeFrameFileName leaves that '#' alone. In "%%#" the
    // '%%' is no tag, but the '#' after it is.
    struct Case {
        const char* text;
        bool tag;
    };
    const Case cases[] = {
        {"a_#.ulv", true},         {"run#/shot.ulv", true},    {"a_%d.ulv", true},
        {"a_%04u.ulv", true},      {"a_<frame>.ulv", true},    {"a_<frame012>.ulv", true},
        {"a_%%d.ulv", false},      {"a_%x.ulv", false},        {"a<#.ulv", false},
        {"a_<frame04.ulv", false}, {"plain.ulv", false},       {"", false},
        {"a_<", false},            {"%", false},               {"%%#", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KUtils::hasFrameTag(c.text), c.tag);
    }
    EXPECT_FALSE(KUtils::hasFrameTag(nullptr));
}

TEST(PaddedNumbers, SignedAndUnsignedFields)
{
    char buf[KUtils::kFrameNumberTextSize];
    // With zero fill the zeros follow the sign, and without it spaces go before the sign. The
    // width is capped at 12, and kUnsetFrame gives an empty text.
    KUtils::formatPaddedInt(-5, buf, 4, true);
    EXPECT_STREQ(buf, "-005");
    KUtils::formatPaddedInt(-5, buf, 4, false);
    EXPECT_STREQ(buf, "  -5");
    KUtils::formatPaddedInt(123456, buf, 2, true);
    EXPECT_STREQ(buf, "123456");
    KUtils::formatPaddedInt(0, buf, 0, false);
    EXPECT_STREQ(buf, "0");
    KUtils::formatPaddedInt(kUnsetFrame, buf, 4, true);
    EXPECT_STREQ(buf, "");
    KUtils::formatPaddedInt(-2147483647, buf, 12, true);
    EXPECT_STREQ(buf, "-02147483647");
    KUtils::formatPaddedInt(7, buf, 40, true);  // the field never exceeds 12
    EXPECT_STREQ(buf, "000000000007");

    // The value is read as unsigned, so -1 gives 4294967295. The last argument is the buffer size:
    // with 4 bytes only "123" and a terminator fit.
    KUtils::formatPaddedUInt(-1, buf, 4, true, sizeof buf);
    EXPECT_STREQ(buf, "4294967295");
    KUtils::formatPaddedUInt(42, buf, 5, false, sizeof buf);
    EXPECT_STREQ(buf, "   42");
    KUtils::formatPaddedUInt(kUnsetFrame, buf, 5, false, sizeof buf);
    EXPECT_STREQ(buf, "");
    char small[4] = {'x', 'x', 'x', 'x'};
    KUtils::formatPaddedUInt(123456, small, 0, false, 4);
    EXPECT_STREQ(small, "123");
}

TEST(FrameDigits, FindsTheNumberBeforeTheLastDot)
{
    struct Case {
        const char* name;
        int start;
        int end;
        int frame;
    };
    // start and end are the positions of the first and last character of the number, and start
    // includes a leading minus sign. The number must end just before a dot of the file name. In
    // "fire_5.tmp.ulv" that is the 5 before ".tmp". Dots in folders do not count, and no number
    // gives -1 for both.
    const Case cases[] = {
        {"fire_0005.ulv", 5, 8, 5},
        {"fire-12.ulv", 4, 6, -12},
        {"fire_5.tmp.ulv", 5, 5, 5},
        {"/cache/shot12/fire_3.ulv", 19, 19, 3},
        {"seq9\\fire.ulv", -1, -1, kNoFrame},
        {"seq9/fire.ulv", -1, -1, kNoFrame},
        {"fire5", -1, -1, kNoFrame},
        {"dir.v2/fire5", -1, -1, kNoFrame},
        {"fire.ulv", -1, -1, kNoFrame},
        {"12.ulv", 0, 1, 12},
        {"-7.ulv", 0, 1, -7},
        {"a_99999999999.ulv", 2, 12, kNoFrame},
        {"a_2147483647.ulv", 2, 11, kNoFrame},
        {"a_-2147483648.ulv", 2, 12, INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int start = 0, end = 0;
        KUtils::findFrameDigits(c.name, &start, &end);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
        // Digits can be found yet still give kNoFrame. 99999999999 and 2147483647 are refused,
        // while -2147483648 parses as INT_MIN.
        EXPECT_EQ(KUtils::parseFrameNumber(c.name), c.frame);
    }
}

TEST(PathPieces, SplitPathAndLowerExtension)
{
    HeapString file;
    // The folder part keeps its trailing '/' or '\', and the rest goes into file. With true, every
    // trailing separator is dropped ("a//\\" gives "a"), and file may be null.
    EXPECT_STREQ(KUtils::splitPath("C:\\cache/fire.ulv", &file, false).c_str(), "C:\\cache/");
    EXPECT_STREQ(file.c_str(), "fire.ulv");
    EXPECT_STREQ(KUtils::splitPath("a//\\fire.ulv", nullptr, true).c_str(), "a");
    EXPECT_STREQ(KUtils::splitPath("fire.ulv", &file, true).c_str(), "");
    EXPECT_STREQ(file.c_str(), "fire.ulv");
    EXPECT_STREQ(KUtils::splitPath("dir/", &file, false).c_str(), "dir/");
    EXPECT_STREQ(file.c_str(), "");

    // The extension is the text after the last dot, in lowercase, even when a separator follows
    // ("a.b/c" gives "b/c"). No dot, a trailing dot or a null path gives an empty text.
    EXPECT_STREQ(KUtils::getLowerExtension("a/B.VDB").c_str(), "vdb");
    EXPECT_STREQ(KUtils::getLowerExtension("a.b/c").c_str(), "b/c");
    EXPECT_STREQ(KUtils::getLowerExtension("noext").c_str(), "");
    EXPECT_STREQ(KUtils::getLowerExtension("x.").c_str(), "");
    EXPECT_STREQ(KUtils::getLowerExtension(nullptr).c_str(), "");
}

} // namespace
