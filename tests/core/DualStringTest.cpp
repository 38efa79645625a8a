// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/DualStringTest.cpp
/// @brief The dual-encoding holder: lazy single conversions, sizes, bounded
///        copies and copies of holders that outlive their source.
#include "core/DualString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using KUtils::DualString;

// "ab" and the byte 0xFF, which travels as the escaped pair U+100000 + 0xFF.
const char kMixed[] = "ab\xFF";
// Checks the holder that keeps one text in both UTF-8 and UTF-16. Built from either form or from a
// CharString, it borrows that buffer and converts to the other form only on first request. It
// stores the result, so later calls return the same pointer. Sizes are counted without storing
// anything and include the terminator. Bounded copies write no more than the given count, and
// copies or assignments of a holder get their own converted buffer while still borrowing the
// source text. kMixed and kMixedWide are the same text in both forms, carrying a byte that is
// never valid in UTF-8.
const char16_t kMixedWide[] = {u'a', u'b', 0xDBC0, 0xDCFF, 0};

// Turns a wide pointer into a string so EXPECT_EQ compares by content; a null pointer becomes a
// visible marker, since a std::u16string cannot be built from null.
std::u16string wideOf(const char16_t* text) { return text != nullptr ? std::u16string(text) : u"(null)"; }

TEST(DualString, WithoutText)
{
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        const KUtils::CharString nullHandle;
        // Kind 0 is a null UTF-8 pointer, 1 a null UTF-16 pointer and 2 a default CharString; all
        // three must act the same: null views, zero sizes and copies that write nothing.
        DualString holder = kind == 0   ? DualString(static_cast<const char*>(nullptr))
                            : kind == 1 ? DualString(static_cast<const char16_t*>(nullptr))
                                        : DualString(nullHandle);
        EXPECT_EQ(holder.utf8(), nullptr);
        EXPECT_EQ(holder.wide(), nullptr);
        EXPECT_EQ(holder.utf8Size(), 0u);
        EXPECT_EQ(holder.wideSize(), 0u);
        EXPECT_EQ(holder.toCharString().c_str(), nullptr);
        char bytes[4] = {'x', 'x', 'x', 'x'};
        char16_t units[4] = {u'x', u'x', u'x', u'x'};
        // Copies from a holder without text must not write even a terminator, which is why the
        // first element of each buffer stays 'x'.
        holder.copyUtf8(bytes, sizeof bytes);
        holder.copyWide(units, 4);
        EXPECT_EQ(bytes[0], 'x');
        EXPECT_EQ(units[0], u'x');
    }
}

TEST(DualString, FromUtf8ConvertsOnce)
{
    DualString holder(kMixed);
    EXPECT_EQ(holder.utf8(), kMixed);  // borrowed, not copied
    EXPECT_EQ(holder.wideSize(), 5u);  // counted without storing
    const char16_t* wide = holder.wide();
    EXPECT_EQ(wideOf(wide), std::u16string(kMixedWide));
    // A second call returns the same pointer, so the conversion ran once and was stored.
    EXPECT_EQ(holder.wide(), wide);
    // The conversion operators hand back the same stored and borrowed pointers as wide() and
    // utf8().
    EXPECT_EQ(static_cast<const char16_t*>(holder), wide);
    EXPECT_EQ(static_cast<const char*>(holder), kMixed);
    EXPECT_EQ(holder.wideSize(), 5u);
    // Sizes include the terminator: 'a', 'b' and the two surrogate units plus one make 5 units,
    // and three bytes plus one make 4.
    EXPECT_EQ(holder.utf8Size(), 4u);
}

TEST(DualString, FromUtf16ConvertsOnce)
{
    DualString holder(kMixedWide);
    EXPECT_EQ(holder.wide(), kMixedWide);
    EXPECT_EQ(holder.wideSize(), 5u);
    // Both sizes are known before any UTF-8 text has been stored.
    EXPECT_EQ(holder.utf8Size(), 4u);
    const char* utf8 = holder.utf8();
    EXPECT_STREQ(utf8, kMixed);  // the escaped byte comes back
    EXPECT_EQ(holder.utf8(), utf8);
    EXPECT_EQ(holder.utf8Size(), 4u);
    EXPECT_STREQ(holder.toCharString().c_str(), kMixed);
    // toCharString after the conversion reuses it, so the stored pointer does not move.
    EXPECT_EQ(holder.utf8(), utf8);
}

TEST(DualString, FromCharString)
{
    KUtils::CharString text("caf\xC3\xA9");
    DualString holder(text);
    // The holder points at the CharString's own buffer, so that CharString must outlive it.
    EXPECT_EQ(holder.utf8(), text.c_str());
    // The two UTF-8 bytes of the accented letter become one UTF-16 unit.
    EXPECT_EQ(wideOf(holder.wide()), u"caf\u00E9");
    EXPECT_STREQ(holder.toCharString().c_str(), "caf\xC3\xA9");
}

TEST(DualString, ToCharStringStoresTheConversion)
{
    DualString holder(u"x\u00E9");
    const KUtils::CharString text = holder.toCharString();
    EXPECT_STREQ(text.c_str(), "x\xC3\xA9");
    EXPECT_NE(text.c_str(), holder.utf8());  // a copy of the stored text
    // The holder kept the conversion toCharString made, so utf8() yields the same text.
    EXPECT_STREQ(holder.utf8(), "x\xC3\xA9");
}

TEST(DualString, BoundedCopies)
{
    const struct {
        bool fromWide;
        uint32_t size;
        std::string bytes;  // the size bytes written
    } utf8Cases[] = {
        {false, 2, std::string("ab", 2)},            // cut: no terminator
        {false, 4, std::string("ab\xFF\0", 4)},
        {false, 6, std::string("ab\xFF\0\0\0", 6)},  // zero-filled
        {true, 6, std::string("ab\xFF\0##", 6)},
        {true, 3, std::string("ab\xFF", 3)},         // the escaped byte is one byte: no terminator
    };
    // Each case fills eight '#' and then copies size bytes, and buffer[size] must still be '#'. A
    // UTF-8 source zero-fills the rest of the bound. A wide source writes one terminator and
    // leaves the rest, as the '##' in the size-6 wide case shows.
    for (const auto& c : utf8Cases) {
        SCOPED_TRACE(testing::Message() << (c.fromWide ? "wide " : "utf8 ") << c.size);
        DualString holder = c.fromWide ? DualString(kMixedWide) : DualString(kMixed);
        char buffer[8];
        std::memset(buffer, '#', sizeof buffer);
        holder.copyUtf8(buffer, c.size);
        EXPECT_EQ(std::string(buffer, c.size), c.bytes);
        EXPECT_EQ(buffer[c.size], '#');
    }

    DualString wide(kMixedWide);
    char16_t units[8];
    std::fill(std::begin(units), std::end(units), u'#');
    wide.copyWide(units, 7);
    // A wide source copied into 7 units gives its 4 units and then zeros up to the bound, and the
    // eighth unit stays '#'.
    EXPECT_EQ(std::u16string(units, 8), std::u16string(u"ab\xDBC0\xDCFF\0\0\0#", 8));
    std::fill(std::begin(units), std::end(units), u'#');
    wide.copyWide(units, 3);
    // With a bound of 3, the copy stops after the high surrogate, splitting the pair, and writes
    // no terminator.
    EXPECT_EQ(std::u16string(units, 4), std::u16string(u"ab\xDBC0#", 4));

    DualString utf8(kMixed);
    std::fill(std::begin(units), std::end(units), u'#');
    utf8.copyWide(units, 8);
    EXPECT_EQ(std::u16string(units, 5), std::u16string(kMixedWide, 5));
    std::fill(std::begin(units), std::end(units), u'#');
    // From a UTF-8 source, the escaped byte goes in only as a whole pair. Four units hold 'a', 'b'
    // and a terminator but not the pair as well, unlike the split pair from the wide source above.
    utf8.copyWide(units, 4);  // the pair and a terminator do not fit
    EXPECT_EQ(std::u16string(units, 4), std::u16string(u"ab\0#", 4));
    EXPECT_EQ(utf8.wideSize(), 5u);  // copies store nothing
}

TEST(DualString, CopiesOutliveTheirSource)
{
    auto source = std::make_unique<DualString>(kMixed);
    const char16_t* sourceWide = source->wide();
    DualString copy(*source);
    DualString assigned(u"other");
    // Forces a stored conversion in the target, which the assignment below then replaces.
    assigned.utf8();
    assigned = *source;
    source.reset();  // frees the source's converted text

    for (DualString* holder : {&copy, &assigned}) {
        // Each holder has a converted buffer apart from the freed source's, so reading it after
        // reset is valid, while utf8 still points at the static kMixed.
        EXPECT_NE(holder->wide(), sourceWide);
        EXPECT_EQ(wideOf(holder->wide()), std::u16string(kMixedWide));
        EXPECT_EQ(holder->wideSize(), 5u);
        EXPECT_EQ(holder->utf8(), kMixed);  // still borrowed
    }

    DualString& alias = copy;
    const char16_t* before = copy.wide();
    copy = alias;  // assigning a holder to itself changes nothing
    EXPECT_EQ(copy.wide(), before);
}

} // namespace
