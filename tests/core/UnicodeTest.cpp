// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/UnicodeTest.cpp
/// @brief UTF-8 / UTF-16 conversions: escaped bytes, surrogates, output limits
///        and the byte-exact round trip.
#include "core/Unicode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using KUtils::utf16ToUtf8;
using KUtils::utf8ToUtf16;

namespace {

// Checks utf8ToUtf16 and utf16ToUtf8 in both directions. A byte that is not part of a valid
// sequence decodes to the pair 0xDBC0 and 0xDC00 plus the byte, and encoding gives the byte back.
// decode and encode call each converter with a null buffer to get the unit count, then convert
// into a buffer of that count plus one filled with a marker value, requiring the same count and a
// terminator at the end. Further tests cover lone surrogates, output size limits and a random
// round trip.
std::u16string decode(const std::string& s)
{
    const int n = utf8ToUtf16(s.c_str(), nullptr, 0);
    std::u16string out(static_cast<size_t>(n) + 1, u'\xFFFF');
    EXPECT_EQ(utf8ToUtf16(s.c_str(), &out[0], n + 1), n);
    EXPECT_EQ(out[n], 0);
    out.resize(n);
    return out;
}

std::string encode(const std::u16string& t)
{
    const int n = utf16ToUtf8(t.c_str(), nullptr, 0);
    std::string out(static_cast<size_t>(n) + 1, '\x7F');
    EXPECT_EQ(utf16ToUtf8(t.c_str(), &out[0], n + 1), n);
    EXPECT_EQ(out[n], 0);
    out.resize(n);
    return out;
}

} // namespace

// For example 0xFF decodes to 0xDBC0 0xDCFF; every row must also encode back to its exact bytes.
TEST(Utf8ToUtf16, DecodesAndEscapesAsTheTableSays)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"ascii", "abc", u"abc"},
        {"invalid byte between letters", "\x41\xFF\x42", {0x41, 0xDBC0, 0xDCFF, 0x42}},
        {"overlong NUL", "\xC0\x80", {0xDBC0, 0xDCC0, 0xDBC0, 0xDC80}},
        {"sequence cut by a letter", "\xE2\x82" "A", {0xDBC0, 0xDCE2, 0xDBC0, 0xDC82, 0x41}},
        {"sequence cut by the end", "x\xE2\x82", {0x78, 0xDBC0, 0xDCE2, 0xDBC0, 0xDC82}},
        {"reserved U+100000", "\xF4\x80\x80\x80",
         {0xDBC0, 0xDCF4, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80}},
        {"above U+10FFFF", "\xF4\x90\x80\x80",
         {0xDBC0, 0xDCF4, 0xDBC0, 0xDC90, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80}},
        {"stray continuation", "\x80" "a", {0xDBC0, 0xDC80, 0x61}},
        {"emoji", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", {0xE9, 0x20AC}},
        {"encoded surrogate", "\xED\xA0\x80", {0xD800}},
        {"five-byte form", "\xF8\x88\x80\x80\x80",
         {0xDBC0, 0xDCF8, 0xDBC0, 0xDC88, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80}},
        {"0xFF alone at the end", "\xFF", {0xDBC0, 0xDCFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.bytes), c.units);
        EXPECT_EQ(encode(c.units), c.bytes);
    }
}

TEST(Utf16ToUtf8, EncodesUnpairedSurrogatesAlone)
{
    // A lone surrogate encodes on its own as a three-byte sequence and decodes back to the same
    // unit.
    EXPECT_EQ(encode(std::u16string{0xD800}), "\xED\xA0\x80");
    EXPECT_EQ(encode(std::u16string{0xDC00, 0xDC01}), "\xED\xB0\x80\xED\xB0\x81");
    EXPECT_EQ(encode(std::u16string{0xD800, 0x41}), "\xED\xA0\x80" "A");
    EXPECT_EQ(decode(encode(std::u16string{0xDC00, 0xD800})), (std::u16string{0xDC00, 0xD800}));
    // A pair encoded as two three-byte sequences returns as its code point.
    EXPECT_EQ(encode(decode("\xED\xA0\xBD\xED\xB8\x80")), "\xF0\x9F\x98\x80");
}

TEST(Utf8ToUtf16, OutputLimits)
{
    char16_t buf[8];
    struct Case {
        const char* name;
        const char* src;
        int size;
        int written;
        std::u16string expect;  // the units up to and including a terminator
    } cases[] = {
        {"room for terminator", "ab", 3, 2, {u'a', u'b', 0}},
        {"exactly full: no terminator", "ab", 2, 2, {u'a', u'b'}},
        {"pair without room for terminator", "\xF0\x9F\x98\x80", 2, 0, {0}},
        {"pair with room", "\xF0\x9F\x98\x80", 3, 2, {0xD83D, 0xDE00, 0}},
        {"escaped byte after a letter", "a\xFF", 3, 1, {u'a', 0}},
        {"size 0 writes nothing", "ab", 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(std::begin(buf), std::end(buf), u'#');
        // Writes at most size units and returns how many it wrote; the marker after the expected
        // units shows nothing further was written. Per the table, a surrogate pair or escape pair
        // is written only with room for it and a terminator.
        EXPECT_EQ(utf8ToUtf16(c.src, buf, c.size), c.written);
        EXPECT_EQ(std::u16string(buf, c.expect.size()), c.expect);
        EXPECT_EQ(buf[c.expect.size()], u'#');
    }
}

TEST(Utf16ToUtf8, OutputLimits)
{
    char buf[8];
    const std::u16string euro = u"a\u20AC";
    struct Case {
        const char* name;
        int size;
        int written;
        std::string expect;
    } cases[] = {
        {"whole with terminator", 5, 4, std::string("a\xE2\x82\xAC", 4) + '\0'},
        {"exactly full", 4, 4, "a\xE2\x82\xAC"},
        {"sequence does not fit", 3, 1, std::string("a", 1) + '\0'},
        {"one byte", 1, 1, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(std::begin(buf), std::end(buf), '#');
        // The euro sign takes three bytes, so with size 3 only a and a terminator fit; with size 1
        // just a is written, without terminator.
        EXPECT_EQ(utf16ToUtf8(euro.c_str(), buf, c.size), c.written);
        EXPECT_EQ(std::string(buf, c.expect.size()), c.expect);
        EXPECT_EQ(buf[c.expect.size()], '#');
    }
}

TEST(Utf8ToUtf16, AnyByteStringComesBackUnchanged)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string s;
        const int len = static_cast<int>(rng() % 24);
        for (int i = 0; i < len; ++i) {
            // Favour bytes that form, break and nest sequences.
            static const unsigned char pool[] = {'a', 0x80, 0xBF, 0xC2, 0xC0, 0xE2, 0xED,
                                                 0xA0, 0xF0, 0xF4, 0x9F, 0xFF, 0xF8, 0x90};
            // Two times in three the byte comes from the pool, otherwise any value from 1 to 255;
            // zero is never chosen because strings are passed as C strings.
            s += static_cast<char>(rng() % 3 ? pool[rng() % sizeof(pool)] : 1 + rng() % 255);
        }
        // Encoded surrogate pairs are the one documented exception.
        if (s.find("\xED\xA0") != std::string::npos || s.find("\xED\xA1") != std::string::npos ||
            s.find("\xED\xAF") != std::string::npos)
            continue;
        // Every other byte string must come back unchanged through decode and encode.
        ASSERT_EQ(encode(decode(s)), s) << "round " << round;
    }
}
