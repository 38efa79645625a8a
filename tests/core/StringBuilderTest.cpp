// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/StringBuilderTest.cpp
/// @brief The string builder: settings, appends that give nothing, growth
///        sizes, number appends, formats, joins, truncation and copies.
#include "core/StringBuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

using KUtils::BlockArray;
using KUtils::CharString;
using KUtils::StringBuilder;

// Returns the builder's text, or "(no storage)" when data() is null, so an empty text and having
// no storage read differently.
std::string textOf(const StringBuilder& b) { return b.data() != nullptr ? b.data() : "(no storage)"; }

// --- Settings ---------------------------------------------------------------------

TEST(StringBuilder, SettingsAreClamped)
{
    // A block size of 0 is raised to 16, and a factor of 5000 is capped at 1024.
    const StringBuilder clamped(0, 5000.0f);
    EXPECT_EQ(clamped.blockSize(), 16);
    EXPECT_EQ(clamped.growthFactor(), 1024.0f);
    // Factors of 1.0 and 0.5 are stored as 0, which the growth cases below treat as growth by
    // whole blocks only.
    const StringBuilder none(64, 1.0f);
    EXPECT_EQ(none.blockSize(), 64);
    EXPECT_EQ(none.growthFactor(), 0.0f);

    StringBuilder b(32, 0.5f);
    EXPECT_EQ(b.growthFactor(), 0.0f);
    // setBlockSize returns the value it stored: -5 becomes the same floor of 16 the constructor
    // uses, and 100 is kept even though it is not a power of two.
    EXPECT_EQ(b.setBlockSize(-5), 16);
    EXPECT_EQ(b.setBlockSize(100), 100);
    b.setGrowthFactor(1.5f);
    EXPECT_EQ(b.growthFactor(), 1.5f);
    // The setter applies the same 1024 cap as the constructor.
    b.setGrowthFactor(1e9f);
    EXPECT_EQ(b.growthFactor(), 1024.0f);
}

TEST(StringBuilder, ConstructionFromText)
{
    // "hello" needs 6 bytes with its terminator, which fit in one 16-byte block.
    const StringBuilder fromText("hello", 16, 0.0f);
    EXPECT_EQ(textOf(fromText), "hello");
    EXPECT_EQ(fromText.length(), 5);
    EXPECT_EQ(fromText.capacity(), 16);
    // A text of exactly one block gets a further block for the terminator.
    const StringBuilder exact(CharString(std::string(16, 'x').c_str()), 16, 0.0f);
    EXPECT_EQ(exact.capacity(), 32);
    // An empty text and a null CharString both leave the builder with no storage, not an empty
    // one.
    const StringBuilder empty("", 16, 0.0f);
    EXPECT_EQ(empty.data(), nullptr);
    const StringBuilder null(CharString(), 16, 0.0f);
    EXPECT_EQ(null.data(), nullptr);
}

// --- Appends that give nothing -------------------------------------------------------

TEST(StringBuilder, NothingToAppendLeavesNoStorage)
{
    // Every entry appends no characters. Bases 17 and 1 are rejected, a '\0' character counts as
    // nothing to append, and a join of zero values adds nothing.
    const std::vector<std::pair<const char*, std::function<void(StringBuilder&)>>> appends = {
        {"empty text", [](StringBuilder& b) { b.append(""); }},
        {"null text", [](StringBuilder& b) { b.append(static_cast<const char*>(nullptr)); }},
        {"null string", [](StringBuilder& b) { b.append(CharString()); }},
        {"empty string", [](StringBuilder& b) { b.append(CharString("")); }},
        {"appendN 0", [](StringBuilder& b) { b.appendN("abc", 0); }},
        {"appendN negative", [](StringBuilder& b) { b.appendN("abc", -1); }},
        {"char 0", [](StringBuilder& b) { b.appendChar('\0'); }},
        {"repeat 0 times", [](StringBuilder& b) { b.appendRepeated('x', 0); }},
        {"repeat char 0", [](StringBuilder& b) { b.appendRepeated('\0', 5); }},
        {"empty builder", [](StringBuilder& b) { b.appendBuilder(StringBuilder()); }},
        {"base 17", [](StringBuilder& b) { b.appendInt(5, 17); }},
        {"base 1", [](StringBuilder& b) { b.appendUInt64(5, 1); }},
        {"join count 0", [](StringBuilder& b) { const char* v[] = {"a"}; b.join(v, 0, ","); }},
    };
    for (const auto& a : appends) {
        SCOPED_TRACE(a.first);
        StringBuilder b;
        a.second(b);
        EXPECT_EQ(b.data(), nullptr);
        EXPECT_EQ(b.capacity(), 0);
        EXPECT_TRUE(b.isEmpty());
        // With no storage, toCharString gives a null buffer rather than an empty string.
        EXPECT_EQ(b.toCharString().buffer(), nullptr);
    }
}

// --- Growth sizes ----------------------------------------------------------------------

struct GrowthCase {
    // capacities[i] is the capacity expected after appending a piece of appendLengths[i]
    // characters.
    const char* name;
    int64_t blockSize;
    float factor;
    std::vector<int> appendLengths;
    std::vector<int64_t> capacities;  // after each append
};

TEST(StringBuilder, GrowthSizes)
{
    // Growth needs length plus terminator. When that exceeds the capacity, the new size is the
    // larger of the need and capacity times factor, rounded up to the block. For "factor 1.5": 71
    // bytes > 64, 64*1.5 = 96, rounded up to 128; then 131 > 128 gives 192. For "factor rounded up
    // to a block": 51 > 48, 48*2.5 = 120, rounded up to 128. For "room left": 63 characters plus
    // the terminator exactly fill 64.
    const GrowthCase cases[] = {
        {"blocks of 64", 64, 0.0f, {10, 60}, {64, 128}},
        {"factor 1.5", 64, 1.5f, {10, 60, 60}, {64, 128, 192}},
        {"a full block takes a further one", 16, 0.0f, {15, 1}, {16, 32}},
        {"factor 4 wins over the block", 16, 4.0f, {10, 10, 50}, {16, 64, 256}},
        {"factor rounded up to a block", 16, 2.5f, {40, 10}, {48, 128}},
        {"block not a power of two", 100, 0.0f, {150, 50}, {200, 300}},
        {"clamped factor", 16, 5000.0f, {10, 10}, {16, 16384}},
        {"room left: no growth", 64, 2.0f, {10, 53}, {64, 64}},
    };
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuilder b(c.blockSize, c.factor);
        std::string expected;
        for (std::size_t i = 0; i < c.appendLengths.size(); ++i) {
            // Each piece uses its own letter, so a piece copied to the wrong place changes the
            // final text.
            const std::string piece(static_cast<std::size_t>(c.appendLengths[i]), static_cast<char>('a' + i));
            b.append(piece.c_str());
            expected += piece;
            EXPECT_EQ(b.capacity(), c.capacities[i]) << "after append " << i;
        }
        EXPECT_EQ(textOf(b), expected);
        EXPECT_EQ(b.length(), static_cast<int64_t>(expected.size()));
    }
}

// The number appends make room for their longest text, so the growth differs
// by type; the block sizes are picked to tell the four apart.
TEST(StringBuilder, NumberAppendGrowth)
{
    // The int32 append reserves more than 34 bytes and the uint32 append at most 34, so a 34-byte
    // block tells them apart. A 66-byte block does the same for the 64-bit pair.
    struct Case {
        const char* name;
        int64_t blockSize;
        std::function<void(StringBuilder&)> append;
        int64_t capacity;
    };
    // 16 repeated characters need 17 bytes, which gives 32. appendN("ab", 40) reserves for 40
    // characters plus terminator, 41 bytes, which gives 48, even though only two characters exist
    // to copy.
    const Case cases[] = {
        {"int32", 34, [](StringBuilder& b) { b.appendInt(7); }, 68},
        {"uint32", 34, [](StringBuilder& b) { b.appendUInt(7); }, 34},
        {"int64", 66, [](StringBuilder& b) { b.appendInt64(7); }, 132},
        {"uint64", 66, [](StringBuilder& b) { b.appendUInt64(7); }, 66},
        {"char", 16, [](StringBuilder& b) { b.appendChar('x'); }, 16},
        {"repeated", 16, [](StringBuilder& b) { b.appendRepeated('x', 16); }, 32},
        {"appendN room for n", 16, [](StringBuilder& b) { b.appendN("ab", 40); }, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuilder b(c.blockSize, 0.0f);
        c.append(b);
        EXPECT_EQ(b.capacity(), c.capacity);
    }
}

// --- Number appends -------------------------------------------------------------------

TEST(StringBuilder, NumberAppends)
{
    struct Case {
        std::function<void(StringBuilder&)> append;
        const char* expected;
    };
    // Outside base 10 the magnitude is printed without a sign, in capitals: -42 in base 16 is
    // "2A", and INT_MIN in base 2 is a one followed by 31 zeros. The last case chains '<<' across
    // all four integer widths and a char.
    const Case cases[] = {
        {[](StringBuilder& b) { b.appendInt(-42); }, "-42"},
        {[](StringBuilder& b) { b.appendInt(-42, 16); }, "2A"},
        {[](StringBuilder& b) { b.appendInt(INT_MIN, 2); }, "10000000000000000000000000000000"},
        {[](StringBuilder& b) { b.appendInt(INT_MIN); }, "-2147483648"},
        {[](StringBuilder& b) { b.appendUInt(4294967295u, 16); }, "FFFFFFFF"},
        {[](StringBuilder& b) { b.appendInt64(0); }, "0"},
        {[](StringBuilder& b) { b.appendInt64(INT64_MIN); }, "-9223372036854775808"},
        {[](StringBuilder& b) { b.appendInt64(INT64_MIN, 2); }, "1000000000000000000000000000000000000000000000000000000000000000"},
        {[](StringBuilder& b) { b.appendUInt64(UINT64_MAX, 8); }, "1777777777777777777777"},
        {[](StringBuilder& b) { b << int32_t{-1} << ' ' << uint32_t{2} << ' ' << int64_t{-3} << ' ' << uint64_t{4}; }, "-1 2 -3 4"},
    };
    for (const Case& c : cases) {
        StringBuilder b;
        c.append(b);
        EXPECT_EQ(textOf(b), c.expected);
    }
}

// --- Texts, builders and formats ----------------------------------------------------------

TEST(StringBuilder, TextAppends)
{
    StringBuilder b;
    // Each append returns the builder, so calls chain. appendN copies at most n characters and
    // stops at the source's terminator: ("efgh", 2) adds "ef" and ("i", 5) adds only "i".
    b.append("ab").append(CharString("cd")).appendN("efgh", 2).appendN("i", 5).appendChar('j');
    b.appendRepeated('-', 3) << "k" << CharString("l");
    b += "m";
    EXPECT_EQ(textOf(b), "abcdefij---klm");
    EXPECT_EQ(b.length(), 14);
    EXPECT_EQ(b.toCharString().c_str(), std::string("abcdefij---klm"));
}

TEST(StringBuilder, AppendBuilderToItselfDoublesIt)
{
    StringBuilder b(16, 0.0f);
    b.append("0123456789");  // 16 bytes: doubling needs a growth
    // The text being appended is read from the same builder's storage, and that storage must grow
    // during the same call; the result must still be the text twice.
    b.appendBuilder(b);
    EXPECT_EQ(textOf(b), "01234567890123456789");
    // '+=' with a builder is the same self-append, taking 20 characters to 40.
    b += b;
    EXPECT_EQ(b.length(), 40);
    StringBuilder other;
    other << b;
    EXPECT_EQ(other.length(), 40);
}

// Measuring the formatted length consumes an argument list; formatting the
// same list a second time reads garbage unless the measure worked on a copy.
TEST(StringBuilder, AppendFormatMeasuresOnACopy)
{
    StringBuilder b(16, 0.0f);
    b.append("x:");
    // The arguments mix a string, an int, a double and a long long, so a consumed or misread list
    // would garble the later fields.
    b.appendFormat("%s=%d (%.1f) %s %lld", "width", 640, 1.5, "px", 1234567890123LL);
    EXPECT_EQ(textOf(b), "x:width=640 (1.5) px 1234567890123");
    b.appendFormat("[%08X]", 0xBEEFu);
    EXPECT_EQ(textOf(b), "x:width=640 (1.5) px 1234567890123[0000BEEF]");
    b.appendFormat(nullptr);
    b.appendFormat("%s", "");
    // A null format and a format with empty output add nothing. 44 is the length of the text
    // checked above.
    EXPECT_EQ(b.length(), 44);
}

// A format with empty output leaves an empty text, not none; a missing or
// empty format still leaves no storage.
TEST(StringBuilder, AppendFormatOfEmptyOutputMakesAnEmptyText)
{
    StringBuilder b(32, 0.0f);
    b.appendFormat("%s", "");
    // Unlike the appends that give nothing, this one makes a block of storage holding an empty
    // text, so toCharString below returns a non-null empty string.
    EXPECT_EQ(b.capacity(), 32);
    EXPECT_EQ(b.length(), 0);
    ASSERT_NE(b.data(), nullptr);
    EXPECT_STREQ(b.data(), "");
    const CharString text = b.toCharString();
    ASSERT_NE(text.buffer(), nullptr);
    EXPECT_STREQ(text.c_str(), "");

    for (const char* format : {static_cast<const char*>(nullptr), ""}) {
        StringBuilder none;
        none.appendFormat(format, 0);
        EXPECT_EQ(none.data(), nullptr);
        EXPECT_EQ(none.toCharString().buffer(), nullptr);
    }
}

TEST(StringBuilder, ApplyPlacesAFunctionInAChain)
{
    // A Manipulator takes the builder and returns it. apply, '<<' and the call operator all run it
    // in place, so three uses give three "[]" pairs.
    const StringBuilder::Manipulator brackets = [](StringBuilder& b) -> StringBuilder& {
        return b.appendChar('[').appendChar(']');
    };
    StringBuilder b;
    b.append("a").apply(brackets).append("b");
    b << brackets;
    b(brackets);
    EXPECT_EQ(textOf(b), "a[]b[][]");
}

// --- Joins ---------------------------------------------------------------------------------

TEST(StringBuilder, JoinKeepsSeparatorsOfEmptyValues)
{
    const char* values[] = {"a", nullptr, "b"};
    StringBuilder b;
    b.join(values, 3, ",");
    // The null value counts as empty but keeps both of its separators.
    EXPECT_EQ(textOf(b), "a,,b");
    b.join(values, 3, nullptr);
    // A null separator joins the values with nothing between them.
    EXPECT_EQ(textOf(b), "a,,bab");

    BlockArray<const char*> array;
    array.append("x");
    array.append("");
    array.append("y");
    StringBuilder fromArray;
    fromArray.join(array, "; ");
    // join without a separator and concat both put the values back to back; the empty middle value
    // adds nothing.
    fromArray.join(array);
    fromArray.concat(array);
    EXPECT_EQ(textOf(fromArray), "x; ; yxyxy");

    // A default CharString is null and joins as an empty value, keeping its separators.
    const CharString strings[] = {CharString("p"), CharString(), CharString("q")};
    StringBuilder fromStrings;
    fromStrings.join(strings, 3, "/");
    EXPECT_EQ(textOf(fromStrings), "p//q");
    BlockArray<CharString> stringArray;
    stringArray.append(CharString("u"));
    stringArray.append(CharString("v"));
    fromStrings.join(stringArray, "+");
    fromStrings.join(stringArray);
    fromStrings.concat(stringArray);
    EXPECT_EQ(textOf(fromStrings), "p//qu+vuvuv");
}

// Above 64 values the lengths and pointers live on the heap; one growth
// covers the whole join.
TEST(StringBuilder, JoinOfManyValuesReservesOnce)
{
    std::vector<std::string> owned;
    for (int i = 0; i < 200; ++i) owned.push_back(std::to_string(i));
    std::vector<const char*> values;
    std::vector<CharString> strings;
    std::string expected;
    for (const std::string& s : owned) {
        values.push_back(s.c_str());
        // owned is complete before any pointer is taken, so the c_str pointers stored here stay
        // valid for the whole test.
        strings.emplace_back(s.c_str());
        expected += (expected.empty() ? "" : ", ") + s;
    }
    StringBuilder b(16, 0.0f);
    b.join(values.data(), 200, ", ");
    EXPECT_EQ(textOf(b), expected);
    // Worked size: the numbers 0 to 199 take 10 + 180 + 300 = 490 digits and the 199 separators
    // add 398, so 888 characters plus the terminator need 889 bytes, which rounds up to 896.
    EXPECT_EQ(b.capacity(), (static_cast<int64_t>(expected.size()) + 1 + 15) / 16 * 16);
    StringBuilder fromStrings;
    fromStrings.join(strings.data(), 200, ", ");
    EXPECT_EQ(textOf(fromStrings), expected);
}

// --- Storage ---------------------------------------------------------------------------------

TEST(StringBuilder, Truncate)
{
    struct Case {
        int64_t n;
        const char* expected;
    };
    // A negative n removes that many characters from the end: -2 leaves "ab", and -4 or less, down
    // to INT64_MIN, empties the text. A positive n keeps at most n characters.
    const Case cases[] = {{-2, "ab"}, {-4, ""}, {-10, ""}, {INT64_MIN, ""}, {10, "abcd"}, {4, "abcd"}, {1, "a"}, {0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        StringBuilder b("abcd", 16, 0.0f);
        b.truncate(c.n);
        EXPECT_EQ(textOf(b), c.expected);
    }
    // Truncate can make room but never lengthens the text.
    StringBuilder b("abcd", 16, 0.0f);
    b.truncate(40);
    // truncate(40) reserves 41 bytes, which rounds up to 48.
    EXPECT_EQ(b.capacity(), 48);
    EXPECT_EQ(textOf(b), "abcd");
    StringBuilder fresh;
    // A negative truncate on a builder without storage makes none. A positive one makes one block
    // holding an empty text.
    fresh.truncate(-3);
    EXPECT_EQ(fresh.data(), nullptr);
    fresh.truncate(5);
    EXPECT_EQ(fresh.capacity(), 16);
    EXPECT_EQ(textOf(fresh), "");
}

TEST(StringBuilder, ReserveAndClear)
{
    StringBuilder b(16, 0.0f);
    // Clearing a builder without storage allocates one block, so toCharString then gives a
    // non-null buffer.
    b.clear();
    EXPECT_EQ(b.capacity(), 16);
    EXPECT_EQ(b.length(), 0);
    EXPECT_EQ(textOf(b), "");
    EXPECT_FALSE(b.toCharString().buffer() == nullptr);

    b.append("abc");
    b.reserve(100);
    // reserve(100) needs 101 bytes, which is 7 blocks of 16, or 112.
    EXPECT_EQ(b.capacity(), 112);
    EXPECT_EQ(textOf(b), "abc");
    b.clear();
    // clear keeps the storage it has and only empties the text.
    EXPECT_EQ(b.capacity(), 112);
    EXPECT_TRUE(b.isEmpty());

    StringBuilder grown(16, 2.0f);
    grown.append("abc");
    grown.reserve(20);  // 32 by the block, 32 by the factor
    EXPECT_EQ(grown.capacity(), 32);
    grown.reserve(40);  // 48 by the block, 64 by the factor
    EXPECT_EQ(grown.capacity(), 64);

    // release frees the storage but keeps the settings.
    b.release();
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.capacity(), 0);
    EXPECT_EQ(b.blockSize(), 16);
}

TEST(StringBuilder, BothClearsMakeStorageAndEmptyTheText)
{
    // Both member functions are run through the same checks by way of member-function pointers.
    for (void (StringBuilder::*clearFn)() : {&StringBuilder::clear, &StringBuilder::makeEmpty}) {
        StringBuilder fresh(16, 0.0f);
        (fresh.*clearFn)();
        EXPECT_EQ(fresh.capacity(), 16);
        EXPECT_EQ(fresh.length(), 0);
        ASSERT_NE(fresh.toCharString().buffer(), nullptr);

        StringBuilder used("abcdefghijklmnopqrst", 16, 0.0f);
        (used.*clearFn)();
        // 20 characters plus the terminator needed 32 bytes, and clearing keeps that capacity.
        EXPECT_EQ(used.capacity(), 32);
        EXPECT_EQ(textOf(used), "");
    }
}

// A reservation below the text's length would copy the text past the end of
// the new storage; the text always stays.
TEST(StringBuilder, ReserveBelowTheLengthKeepsTheText)
{
    const std::string text(40, 'z');
    StringBuilder b(text.c_str(), 16, 0.0f);
    b.reserve(2);
    EXPECT_EQ(textOf(b), text);
    // 40 characters plus the terminator still need 41 bytes, so capacity becomes 48 whatever
    // smaller size was asked for.
    EXPECT_EQ(b.capacity(), 48);
}

// A block size near the 64-bit limit made the rounded capacity wrap to 0,
// and the text was then copied into no storage at all.
TEST(StringBuilder, SizesBeyondSixtyFourBitsThrow)
{
    StringBuilder b;
    b.setBlockSize(INT64_MAX);
    // The failed growth throws std::bad_alloc and leaves no storage behind. reserve and truncate
    // fail the same way.
    EXPECT_THROW(b.append("0123456789"), std::bad_alloc);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_THROW(b.reserve(100), std::bad_alloc);
    EXPECT_THROW(b.truncate(INT64_MAX), std::bad_alloc);

    StringBuilder kept("abc", 16, 0.0f);
    kept.setBlockSize(INT64_MAX - 1);
    // When a growth fails on a builder that already has storage, the old text and the 16-byte
    // capacity remain.
    EXPECT_THROW(kept.appendRepeated('x', 20), std::bad_alloc);
    EXPECT_EQ(textOf(kept), "abc");
    EXPECT_EQ(kept.capacity(), 16);
}

// --- Copies --------------------------------------------------------------------------------------

TEST(StringBuilder, CopiesAreDeep)
{
    StringBuilder source(64, 1.5f);
    source.append("shared?");
    StringBuilder copy(source);
    copy.append("!");
    EXPECT_EQ(textOf(source), "shared?");
    EXPECT_EQ(textOf(copy), "shared?!");
    // The copy keeps the block size of 64, so "shared?!" still fits the one block.
    EXPECT_EQ(copy.capacity(), 64);
    EXPECT_EQ(copy.growthFactor(), 1.5f);

    StringBuilder target(16, 0.0f);
    target.append("old");
    target = source;
    EXPECT_EQ(textOf(target), "shared?");
    // Assignment replaces the settings as well as the text.
    EXPECT_EQ(target.blockSize(), 64);

    const StringBuilder noStorage(32, 3.0f);
    // Copying or assigning a builder without storage gives a builder without storage that has the
    // source's settings.
    StringBuilder fromEmpty(noStorage);
    EXPECT_EQ(fromEmpty.data(), nullptr);
    EXPECT_EQ(fromEmpty.blockSize(), 32);
    EXPECT_EQ(fromEmpty.growthFactor(), 3.0f);
    target.assign(noStorage);
    EXPECT_EQ(target.data(), nullptr);
    EXPECT_EQ(target.blockSize(), 32);
}

TEST(StringBuilder, SelfAssignmentChangesNothing)
{
    StringBuilder b("same", 16, 0.0f);
    StringBuilder& alias = b;  // a second name keeps the compilers' warnings quiet
    // Assigning a builder to itself keeps both its text and its capacity.
    b = alias;
    EXPECT_EQ(textOf(b), "same");
    b.assign(alias);
    EXPECT_EQ(textOf(b), "same");
    EXPECT_EQ(b.capacity(), 16);
}

} // namespace
