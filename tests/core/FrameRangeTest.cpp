// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/FrameRangeTest.cpp
/// @brief Frame-range items and lists: steps, reversed ranges, duplicates,
///        the error messages, 32-bit limits and over-long items.
#include "core/FrameRange.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using namespace KUtils;

// Copies the list's count frames into a vector, so whole lists can be compared with EXPECT_EQ and
// printed when they differ.
std::vector<int32_t> framesOf(const FrameList& list)
{
    return std::vector<int32_t>(list.frames.data, list.frames.data + list.frames.count);
}

// One parse case: the input text, the frames the list must hold afterwards and the exact error
// text expected.
struct RangeCase {
    const char* text;
    std::vector<int32_t> frames;
    const char* error;  // null: no error
};

// wholeList picks parseFrameRangeList for semicolon-separated items or parseFrameRange for a
// single item; the frames are checked before the error, so a failing case also pins down which
// frames were added before the failure.
void checkList(const RangeCase& c, bool wholeList)
{
    SCOPED_TRACE(c.text);
    FrameList list;
    ErrorChain error = wholeList ? parseFrameRangeList(c.text, list) : parseFrameRange(c.text, list);
    EXPECT_EQ(framesOf(list), c.frames);
    if (c.error == nullptr) {
        // The error text is streamed so that an unexpected error shows its message.
        EXPECT_FALSE(hasError(error)) << errorText(error).c_str();
        return;
    }
    // ASSERT ends the case here when no error came back, before head() is dereferenced below.
    ASSERT_TRUE(hasError(error));
    EXPECT_STREQ(errorText(error).c_str(), c.error);
    // Every expected failure is a single link with code -1 and no where value.
    EXPECT_EQ(errorCode(error, 0), -1);
    EXPECT_EQ(error.head()->where, nullptr);
    EXPECT_EQ(error.head()->next, nullptr);
}

TEST(ParseFrameRange, ItemsAndTheFourMessages)
{
    // Worked cases: "1-10,4" steps 1, 5, 9 and stops because 13 is past 10; "10-1,-3" walks 10, 7,
    // 4, 1 but the list holds them ascending; "1-" gets the short message without the quoted text,
    // unlike the sign and zero messages.
    const RangeCase cases[] = {
        {"1-5", {1, 2, 3, 4, 5}, nullptr},
        {"1-10,4", {1, 5, 9}, nullptr},
        {"10-1,-3", {1, 4, 7, 10}, nullptr},
        {"-3--1", {-3, -2, -1}, nullptr},
        {"+2-+4", {2, 3, 4}, nullptr},
        {"3-3,0", {3}, nullptr},
        {"3-3", {3}, nullptr},
        {"1-5,", {1, 2, 3, 4, 5}, nullptr},  // a step without digits is 1
        {"5x", {5}, nullptr},                  // the rest of an item is ignored
        {"7", {7}, nullptr},
        {"10-1", {}, "Wrong sign for frame increment in frame range \"10-1\""},
        {"1-5,-1", {}, "Wrong sign for frame increment in frame range \"1-5,-1\""},
        {"1-4,0", {}, "Frame increment cannot be 0 if start and end frames are different in frame range \"1-4,0\""},
        {"1-", {}, "Error in frame range"},
        {"-5", {-5}, nullptr},
        {"x-5", {}, "No frame number specified"},
        {"-x", {}, "No frame number specified"},
        {"x", {}, "No frame number specified"},
        {"", {}, "No frame number specified"},
    };
    for (const RangeCase& c : cases) checkList(c, false);
}

TEST(ParseFrameRange, ThirtyTwoBitLimits)
{
    // Traces: with step 5 from 2147483640 the next frame would be 2147483650, beyond INT32_MAX, so
    // two frames; with step 2147483647 from INT32_MIN the frames are INT32_MIN, -1 and 2147483646;
    // 4294967297 is 2^32 + 1 and must be refused rather than cut to 1.
    const RangeCase cases[] = {
        {"2147483647", {INT32_MAX}, nullptr},
        {"-2147483648", {INT32_MIN}, nullptr},
        // Stepping across INT32_MAX ends instead of wrapping around.
        {"2147483645-2147483647", {2147483645, 2147483646, 2147483647}, nullptr},
        {"2147483640-2147483647,5", {2147483640, 2147483645}, nullptr},
        {"-2147483648--2147483647", {INT32_MIN, INT32_MIN + 1}, nullptr},
        {"-2147483648-2147483647,2147483647", {INT32_MIN, -1, 2147483646}, nullptr},
        // The most negative step of a reversed range becomes a positive step.
        {"5-1,-2147483648", {1}, nullptr},
        {"2147483648", {}, "Frame number out of range in frame range \"2147483648\""},
        {"-2147483649", {}, "Frame number out of range in frame range \"-2147483649\""},
        {"1-99999999999999999999", {}, "Frame number out of range in frame range \"1-99999999999999999999\""},
        {"1-5,4294967297", {}, "Frame number out of range in frame range \"1-5,4294967297\""},
    };
    for (const RangeCase& c : cases) checkList(c, false);
}

TEST(ParseFrameRangeList, ItemsDuplicatesAndEmptyItems)
{
    // "5;3;5;1-6,2" keeps first appearances only: 1-6 step 2 gives 1, 3, 5, and only 1 is new. An
    // empty item between semicolons is an error while a trailing ';' is not, parsing stops at the
    // first bad item, and the message quotes only that item.
    const RangeCase cases[] = {
        {"5;3;5;1-6,2", {5, 3, 1}, nullptr},
        {"1-3;2-5", {1, 2, 3, 4, 5}, nullptr},
        {"1;2;", {1, 2}, nullptr},
        {"1;;2", {1}, "No frame number specified"},
        {";1", {}, "No frame number specified"},
        {"1;10-1;2", {1}, "Wrong sign for frame increment in frame range \"10-1\""},
        {"", {}, nullptr},
    };
    for (const RangeCase& c : cases) checkList(c, true);
    FrameList list;
    // A null list text is no error.
    EXPECT_FALSE(hasError(parseFrameRangeList(nullptr, list)));
}

// The largest frame is kept apart so appending a new maximum needs no search.
TEST(FrameList, MaxFrameAndDistinctFrames)
{
    FrameList list;
    // The first frame added sets maxFrame, here to a negative value.
    list.add(-4);
    EXPECT_EQ(list.maxFrame, -4);
    list.add(9);
    list.add(2);
    list.add(9);
    list.add(-4);
    EXPECT_EQ(list.maxFrame, 9);
    // Order of first addition is kept; the second 9 and the second -4 are not added again.
    EXPECT_EQ(framesOf(list), (std::vector<int32_t>{-4, 9, 2}));
}

// An item longer than 511 characters is refused, not copied into the item
// buffer; one of exactly 511 characters is read.
TEST(ParseFrameRangeList, RefusesOverlongItems)
{
    // 1 + 510 = 511 characters, the longest item read; like "5x", everything after the 7 is
    // ignored.
    const std::string longest = "7" + std::string(510, 'x');
    FrameList list;
    EXPECT_FALSE(hasError(parseFrameRangeList((longest + ";8").c_str(), list)));
    EXPECT_EQ(framesOf(list), (std::vector<int32_t>{7, 8}));

    // 512 characters: the "1" before it is kept, and the "2" after it is never read.
    const std::string tooLong = "9" + std::string(511, 'x');
    FrameList refused;
    ErrorChain error = parseFrameRangeList(("1;" + tooLong + ";2").c_str(), refused);
    ASSERT_TRUE(hasError(error));
    EXPECT_STREQ(errorText(error).c_str(), "Frame range item longer than 511 characters");
    EXPECT_EQ(framesOf(refused), (std::vector<int32_t>{1}));
}

} // namespace
