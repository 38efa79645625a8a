// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/StringBuilderHexTest.cpp
/// @brief Hexadecimal output of the string builder: plain runs, and dumps in
///        groups and lines with indentation, texts around groups and a hook.
#include "core/HexDumpFormat.h"
#include "core/StringBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using KUtils::HexDumpFormat;
using KUtils::StringBuilder;
using KUtils::hexReversed;
using KUtils::hexUpperCase;

// Gives the builder's text, or a visible marker when data() is null, so a builder without storage
// can be compared without building a std::string from a null pointer.
std::string textOf(const StringBuilder& b) { return b.data() != nullptr ? b.data() : "(no storage)"; }

// Byte i has the value i, so each byte prints as the hex of its own index: byte 10 is "0a", and
// values past 255 wrap through the cast.
std::vector<uint8_t> countingBytes(int n)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(i));
    return bytes;
}

TEST(StringBuilderHex, AppendHexFlags)
{
    const uint8_t bytes[] = {0x01, 0xAB};
    // The flags are bits combined with '|'. With 0 the output is lowercase in input order,
    // hexUpperCase switches to capitals, and hexReversed writes the bytes from last to first.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "01ab"},
        {hexUpperCase, "01AB"},
        {hexReversed, "ab01"},
        {hexUpperCase | hexReversed, "AB01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        StringBuilder b;
        b.appendHex(bytes, 2, c.first);
        EXPECT_EQ(textOf(b), c.second);
    }
    // A count of 0 or a null source appends nothing, so the builder never makes storage.
    StringBuilder none;
    none.appendHex(bytes, 0, 0);
    none.appendHex(nullptr, 2, 0);
    EXPECT_EQ(none.data(), nullptr);

    // A run that fills the block exactly grows by one further block.
    StringBuilder b(16, 0.0f);
    b.append("x");
    const std::vector<uint8_t> eight = countingBytes(8);
    // Worked sizes: "x" plus 16 hex digits is 17 characters, which need 18 bytes with the
    // terminator. That is more than the 16-byte block, so capacity becomes 32.
    b.appendHex(eight.data(), 8, 0);
    EXPECT_EQ(textOf(b), "x0001020304050607");
    EXPECT_EQ(b.capacity(), 32);
}

// One plain dump: the byte count, group size, groups per line, the flags passed to hexDump and the
// text expected.
struct DumpCase {
    const char* name;
    int size;
    int32_t groupBytes;
    int32_t groupsPerLine;
    uint8_t flags;
    const char* expected;
};

// Plain dumps: groups separated by a space, no indentation and no hook.
TEST(StringBuilderHex, DumpLayout)
{
    const DumpCase cases[] = {
        {"three lines", 10, 2, 2, 0, "0001 0203\n0405 0607\n0809"},
        {"rest after the last group", 10, 3, 2, 0, "000102 030405\n060708 09"},
        {"reversed groups", 10, 2, 2, hexReversed, "0100 0302\n0504 0706\n0908"},
        {"exact lines end without a line feed", 8, 2, 2, 0, "0001 0203\n0405 0607"},
        {"rest on a line of its own", 5, 2, 2, 0, "0001 0203\n04"},
        {"one line", 10, 2, 0, 0, "0001 0203 0405 0607 0809"},
        {"one line with a rest", 7, 2, -1, 0, "0001 0203 0405 06"},
        {"less than a group", 1, 2, 2, 0, "00"},
        {"one group per line", 3, 1, 1, hexUpperCase, "00\n01\n02"},
        {"groupBytes 0 is a plain run", 10, 0, 2, 0, "00010203040506070809"},
        {"reversed plain run", 3, -1, 2, hexReversed, "020100"},
    };
    for (const DumpCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = countingBytes(c.size);
        HexDumpFormat format;
        format.groupBytes = c.groupBytes;
        format.groupsPerLine = c.groupsPerLine;
        format.groupSeparator = " ";
        StringBuilder b;
        b.hexDump(bytes.data(), c.size, format, c.flags);
        EXPECT_EQ(textOf(b), c.expected);
    }
}

// hookCalls lists, in order, the (line index, first group index) pairs the line hook must receive.
struct HookedCase {
    const char* name;
    int size;
    int32_t groupBytes;
    int32_t groupsPerLine;
    const char* expected;
    std::vector<std::pair<int64_t, int64_t>> hookCalls;  // line index, first group
};

// Indentation, then the hook, at every line start; prefix and suffix around
// every group, the rest included.
TEST(StringBuilderHex, DumpLineStartsAndGroupTexts)
{
    // In "rest after the last group" the one-byte rest also gets "<" and ">". The hook runs once
    // per line, so two lines give two calls.
    const HookedCase cases[] = {
        {"three lines", 10, 2, 2, "  00:<0001> <0203>\n  04:<0405> <0607>\n  08:<0809>",
         {{0, 0}, {1, 2}, {2, 4}}},
        {"rest on a line of its own", 5, 2, 2, "  00:<0001> <0203>\n  04:<04>", {{0, 0}, {1, 2}}},
        {"rest after the last group", 10, 3, 2, "  00:<000102> <030405>\n  06:<060708> <09>",
         {{0, 0}, {1, 2}}},
        {"one line", 6, 2, 0, "  00:<0001> <0203> <0405>", {{0, 0}}},
    };
    for (const HookedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = countingBytes(c.size);
        std::vector<std::pair<int64_t, int64_t>> calls;
        HexDumpFormat format;
        format.groupBytes = c.groupBytes;
        format.groupsPerLine = c.groupsPerLine;
        format.indentWidth = 2;
        format.indentChar = ' ';
        // The width of 3 matches the three characters ("00:") that each hook call below writes.
        format.lineHookWidth = 3;
        format.groupPrefix = "<";
        format.groupSuffix = ">";
        format.groupSeparator = " ";
        const int64_t groupBytes = c.groupBytes;
        format.lineHook = [&calls, groupBytes](StringBuilder& out, int64_t line, int64_t firstGroup) {
            calls.emplace_back(line, firstGroup);
            out.appendFormat("%02lld:", static_cast<long long>(firstGroup * groupBytes));
        };
        StringBuilder b;
        b.hexDump(bytes.data(), c.size, format, 0);
        EXPECT_EQ(textOf(b), c.expected);
        EXPECT_EQ(calls, c.hookCalls);
    }
}

// A dump of whole lines is written into the one reservation it makes.
TEST(StringBuilderHex, DumpReservesOnce)
{
    // 64 bytes in groups of 4 with four groups per line make exactly four 16-byte lines, so the
    // hook must run four times and no rest is left.
    const std::vector<uint8_t> bytes = countingBytes(64);
    HexDumpFormat format;
    format.groupBytes = 4;
    format.groupsPerLine = 4;
    format.indentWidth = 4;
    format.indentChar = '.';
    format.lineHookWidth = 6;
    format.groupPrefix = "0x";
    format.groupSeparator = ", ";
    // The hook records data() at each line start. If every recorded pointer equals the final
    // data(), the storage never moved while the lines were being written.
    std::vector<const char*> storage;
    format.lineHook = [&storage](StringBuilder& out, int64_t, int64_t firstGroup) {
        storage.push_back(out.data());
        out.appendFormat("%04llX: ", static_cast<unsigned long long>(firstGroup * 4));
    };
    // With a 16-byte block already holding "dump\n", the dump itself must grow the storage before
    // it writes.
    StringBuilder b(16, 0.0f);
    b.append("dump\n");
    b.hexDump(bytes.data(), 64, format, hexUpperCase);
    ASSERT_EQ(storage.size(), 4u);
    for (const char* seen : storage) EXPECT_EQ(seen, b.data());
    const std::string text = textOf(b);
    // 45 characters: "dump\n" (5), four dots (4), the hook's "0000: " (6), and "0x00010203,
    // 0x04050607, 0x0809" (30).
    EXPECT_EQ(text.substr(0, 45), "dump\n....0000: 0x00010203, 0x04050607, 0x0809");
    // Bytes 56 to 59 end in 0x3B, followed by the separator and the last group, bytes 60 to 63: 4
    // + 10 = 14 characters.
    EXPECT_EQ(text.substr(text.size() - 14), "3B, 0x3C3D3E3F");
    // A dump made only of whole lines ends after its last group, with no line feed.
    EXPECT_NE(text.back(), '\n');
}

} // namespace
