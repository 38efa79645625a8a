// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/TextReplaceTest.cpp
/// @brief Replacing a pattern in place (growing, shrinking, cut at the buffer
///        end) and while copying (dots, cut output).
#include "core/TextReplace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using KUtils::replaceCopy;
using KUtils::replaceInPlace;

// One row of the in-place table. At most size - 1 characters of text fit in the buffer. expected
// is what the buffer holds after replacement, cut to fit size whenever the result grows past it.
struct InPlaceCase {
    const char* text;
    int size;
    const char* pattern;
    const char* replacement;
    const char* expected;
};

// The buffer is exactly `size` bytes on the heap, so a write past it is seen
// by the address sanitizer; the guard bytes after it must stay untouched.
TEST(ReplaceInPlace, Cases)
{
    // Worked cut: {"a-b-c", 6, "-", "---"} has room for five characters, so "a---b---c" ends as
    // "a---b". With size 1 no character fits and the result is empty. An empty pattern, or one not
    // found, leaves the text unchanged.
    const InPlaceCase cases[] = {
        {"a-b-c", 16, "-", "--", "a--b--c"},
        {"a-b-c", 16, "-", "", "abc"},
        {"a%b", 16, "%", "%%", "a%%b"},
        {"a-b-c", 6, "-", "---", "a---b"},
        {"a-b-c", 16, "-", "+", "a+b+c"},
        {"abcabc", 16, "abc", "x", "xx"},
        {"aaa", 16, "a", "aa", "aaaaaa"},
        {"abc", 16, "", "x", "abc"},
        {"abc", 16, "z", "x", "abc"},
        {"ab", 3, "b", "xyz", "ax"},
        {"ab", 3, "a", "xyz", "xy"},
        {"-", 2, "-", "abc", "a"},
        {"x-", 4, "-", "1234", "x12"},
        {"a-b", 5, "-", "123", "a123"},
        {"a-b", 1, "-", "123", ""},
    };
    for (const InPlaceCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " size " + std::to_string(c.size) + " " + c.pattern +
                     " -> " + c.replacement);
        // Four '#' guard bytes follow the size bytes under test. The last check reads them back to
        // show nothing was written past size.
        std::vector<char> buf(static_cast<std::size_t>(c.size) + 4, '#');
        // strncpy copies at most size - 1 bytes and adds no terminator when the text fills that
        // range, so the next line sets it explicitly (the size 1 row copies nothing at all).
        std::strncpy(buf.data(), c.text, static_cast<std::size_t>(c.size) - 1);
        buf[static_cast<std::size_t>(c.size) - 1] = '\0';
        replaceInPlace(buf.data(), c.size, c.pattern, c.replacement);
        EXPECT_STREQ(buf.data(), c.expected);
        EXPECT_EQ(std::string(buf.data() + c.size, 4), "####");
    }
}

TEST(ReplaceInPlace, NullArgumentsChangeNothing)
{
    char buf[8] = "a-b";
    replaceInPlace(buf, sizeof buf, nullptr, "x");
    replaceInPlace(nullptr, sizeof buf, "-", "x");
    EXPECT_STREQ(buf, "a-b");
    // A null replacement acts like an empty one: each match is removed, so "a-b" becomes "ab". A
    // null pattern or null buffer changes nothing.
    replaceInPlace(buf, sizeof buf, "-", nullptr);
    EXPECT_STREQ(buf, "ab");
}

// result is the expected return value. It is true when the pattern was found or a found-pattern
// copy was cut, and false for an empty pattern, an unfound pattern that fits, or a pattern longer
// than src. With dotBefore a '.' goes before the replacement unless one is already there or the
// match starts src.
struct CopyCase {
    const char* src;
    int dstSize;
    const char* pattern;
    const char* replacement;
    bool dotBefore;
    const char* expected;
    bool result;
};

// Trace of {"ab-", 4, "-", "x", true}: the full copy is "ab.x", but four bytes hold three
// characters and the terminator, so "ab." remains and the result is still true. {"aaaa", "aa"}
// gives "bb", so matches do not overlap.
TEST(ReplaceCopy, Cases)
{
    const CopyCase cases[] = {
        {"file.exr", 32, "exr", "png", false, "file.png", true},
        {"abcdef", 32, "xy", "png", false, "abcdef", false},
        {"nameexr", 32, "exr", "png", true, "name.png", true},
        {"name.exr", 32, "exr", "png", true, "name.png", true},
        {"exr", 32, "exr", "png", true, "png", true},
        {"a-b-c", 32, "-", "", false, "abc", true},
        {"abcdef", 32, "", "x", false, "abcdef", false},
        {"abcdef", 4, "", "x", false, "abc", false},
        // Cut output is true and holds the first dstSize - 1 characters.
        {"abcdef", 4, "xy", "z", false, "abc", true},
        {"a-b", 4, "-", "123", false, "a12", true},
        {"ab-", 4, "-", "x", true, "ab.", true},
        {"abc", 4, "xy", "z", false, "abc", false},
        {"ab", 32, "abc", "z", false, "ab", false},
        {"aaaa", 32, "aa", "b", false, "bb", true},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " size " + std::to_string(c.dstSize) + " " + c.pattern +
                     " -> " + c.replacement);
        // dst starts filled with '#', so EXPECT_STREQ also shows a terminator is written even when
        // the call returns false.
        std::vector<char> dst(static_cast<std::size_t>(c.dstSize) + 4, '#');
        EXPECT_EQ(replaceCopy(dst.data(), c.dstSize, c.src, c.pattern, c.replacement, c.dotBefore),
                  c.result);
        EXPECT_STREQ(dst.data(), c.expected);
        EXPECT_EQ(std::string(dst.data() + c.dstSize, 4), "####");
    }
}

} // namespace
