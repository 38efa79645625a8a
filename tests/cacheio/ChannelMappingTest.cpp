// SPDX-License-Identifier: Apache-2.0
/// @file tests/cacheio/ChannelMappingTest.cpp
/// @brief The channel-mapping string: record layouts, the channel names, the
///        default string, composing, parsing and the round trip.
#include "cacheio/ChannelMapping.h"
#include "cacheio/ChannelNames.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using CacheIO::GridMapping;
using CacheIO::GridMappingArray;

// The default string expected from makeDefaultMappingString: sixteen "id,name;" pairs in the order
// of TrxChannelNames, so ids are not ascending (14 is followed by 19, 20 and 21, then 15 to 17).
// The last pair also ends in ';'.
const char* const kDefaultText =
    "1,Temperature_trx;2,Smoke_trx;4,VelocityX_trx;5,VelocityY_trx;6,VelocityZ_trx;"
    "7,ColorR_trx;8,ColorG_trx;9,ColorB_trx;10,Fuel_trx;14,WaveletEnergy_trx;"
    "19,WaveletU_trx;20,WaveletV_trx;21,WaveletW_trx;15,AdvectionOriginX_trx;"
    "16,AdvectionOriginY_trx;17,AdvectionOriginZ_trx;";

// A plain copy of one parsed record's channel and name, so that whole parse results can be
// compared with EXPECT_EQ and a mismatch points to the differing pair.
struct Pair {
    int channel;
    std::string name;
    bool operator==(const Pair& o) const { return channel == o.channel && name == o.name; }
};

// The name is printed in quotes so that leading and trailing spaces, kept by the parser, show in a
// failure message.
std::ostream& operator<<(std::ostream& os, const Pair& p) { return os << p.channel << ",'" << p.name << "'"; }

// Parses into a fresh array and expects the return value 1 for every input. It also checks that
// every record keeps scale 1.0, because the string carries no scale.
std::vector<Pair> parsed(const char* text)
{
    GridMappingArray out;
    EXPECT_EQ(CacheIO::parseChannelMappings(text, &out), 1);
    std::vector<Pair> pairs;
    for (const GridMapping& m : out) {
        EXPECT_EQ(m.scale, 1.0f);
        pairs.push_back({m.channel, m.name.c_str()});
    }
    return pairs;
}

// Elements made by SetSize start with an empty name, channel -1 and scale 1. Channel-name entries
// start as not vector components.
TEST(MappingRecords, DefaultElements)
{
    GridMappingArray mappings;
    ASSERT_TRUE(mappings.SetSize(2));
    EXPECT_STREQ(mappings[1].name.c_str(), "");
    EXPECT_EQ(mappings[1].channel, -1);
    EXPECT_EQ(mappings[1].scale, 1.0f);
    CacheIO::AvailableChannelsArray names;
    ASSERT_TRUE(names.SetSize(1));
    EXPECT_STREQ(names[0].name.c_str(), "");
    EXPECT_EQ(names[0].isVectorComponent, 0);
}

TEST(ChannelNames, OwnNamesInTheirFixedOrder)
{
    // The expected ids follow the table's fixed order, not numeric order.
    const int channels[] = {1, 2, 4, 5, 6, 7, 8, 9, 10, 14, 19, 20, 21, 15, 16, 17};
    ASSERT_EQ(CacheIO::TrxChannelNames.size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(CacheIO::TrxChannelNames[i].channel, channels[i]) << i;
        const std::string name = CacheIO::TrxChannelNames[i].name;
        EXPECT_EQ(name.substr(name.size() - 4), "_trx");
    }
}

TEST(ChannelMappingString, DefaultIsTheSixteenOwnNames)
{
    EXPECT_STREQ(CacheIO::makeDefaultMappingString().c_str(), kDefaultText);
}

TEST(ChannelMappingString, ComposeWritesIdCommaNameSemicolon)
{
    GridMappingArray mappings;
    // An empty array composes to an empty string, not to the default string.
    EXPECT_STREQ(CacheIO::composeChannelMappings(mappings).c_str(), "");
    GridMapping m;
    m.name.assign("density");
    m.channel = 2;
    m.scale = 0.5f;  // not written
    mappings.Append(m);
    m.name.assign("");
    m.channel = -1;
    mappings.Append(m);
    m.name.assign("a,b c");
    m.channel = INT_MIN;
    // Nothing is escaped: INT_MIN is written in full with its sign, and a name holding ',' and ' '
    // is written verbatim. The result is "-2147483648,a,b c;".
    mappings.Append(m);
    EXPECT_STREQ(CacheIO::composeChannelMappings(mappings).c_str(),
                 "2,density;-1,;-2147483648,a,b c;");
}

TEST(ChannelMappingString, ParserCases)
{
    struct Case {
        const char* text;
        std::vector<Pair> pairs;
    };
    // The id is read like strtol and clamped to int. Leading blanks are skipped, one sign is
    // allowed, reading stops at the first non-digit, and no digits gives 0, so "- 3" gives 0. The
    // name runs from the first ',' to ';'. The id field runs to the next ',' even across a ';', so
    // in "1,a;;2,b;" the second id text is ";2" and gives 0.
    const Case cases[] = {
        {"", {}},
        {"1,Smoke;", {{1, "Smoke"}}},
        {",x;", {{0, "x"}}},
        {"abc,x;", {{0, "x"}}},
        {"12abc,x;", {{12, "x"}}},
        {"-1,x;", {{-1, "x"}}},
        {"+7,x;", {{7, "x"}}},
        {"  \t3,x;", {{3, "x"}}},
        {"- 3,x;", {{0, "x"}}},
        {"99999999999,x;", {{INT_MAX, "x"}}},
        {"-99999999999,x;", {{INT_MIN, "x"}}},
        {"1,a,b;", {{1, "a,b"}}},
        {"1,;", {{1, ""}}},
        {"1, a b ;", {{1, " a b "}}},
        {"2,d;2,d;1,d;", {{2, "d"}, {2, "d"}, {1, "d"}}},
        // a last pair missing only its ';' is kept, one without ',' dropped.
        {"1,a;2,b", {{1, "a"}, {2, "b"}}},
        {"1,a;2", {{1, "a"}}},
        {"1,a;2,", {{1, "a"}, {2, ""}}},
        {"7", {}},
        {";", {}},
        {"1,a;;2,b;", {{1, "a"}, {0, "b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parsed(c.text), c.pairs);
    }
}

// Parsing appends to what the array already holds. Null or empty text adds nothing, a null output
// array is accepted, and every call still returns 1.
TEST(ChannelMappingString, ParserAppendsAndIgnoresNull)
{
    GridMappingArray out;
    CacheIO::parseChannelMappings("1,a;", &out);
    EXPECT_EQ(CacheIO::parseChannelMappings(nullptr, &out), 1);
    EXPECT_EQ(CacheIO::parseChannelMappings("", &out), 1);
    EXPECT_EQ(CacheIO::parseChannelMappings("2,b;", &out), 1);
    ASSERT_EQ(out.count, 2);
    EXPECT_STREQ(out[0].name.c_str(), "a");
    EXPECT_STREQ(out[1].name.c_str(), "b");
    EXPECT_EQ(CacheIO::parseChannelMappings("1,a;", nullptr), 1);
}

TEST(ChannelMappingString, ParserStopsAtTheTerminator)
{
    // Bytes behind the terminator must never become part of a record.
    const char text[] = {'1', ',', 'a', '\0', ';', '2', ',', 'b', ';', '\0'};
    // The record after the embedded NUL ("2,b;") must not appear.
    EXPECT_EQ(parsed(text), (std::vector<Pair>{{1, "a"}}));
    const char noComma[] = {'1', '2', '\0', ',', 'b', ';', '\0'};
    // "12" has no comma before the NUL, so it is dropped rather than joined with the ",b;" behind
    // the terminator.
    EXPECT_TRUE(parsed(noComma).empty());
}

// compose(parse(text)) reproduces text only for strings in composed form: every pair ends in ';'
// and ids are plain integers (a "+7" would come back as "7"). Empty names and names with commas
// survive.
TEST(ChannelMappingString, RoundTrip)
{
    const char* const texts[] = {
        kDefaultText, "", "2,density;", "-1,;0,x;31,Cd(x);", "4,vel.x;5,vel y;6,a,b;",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        GridMappingArray mappings;
        CacheIO::parseChannelMappings(text, &mappings);
        EXPECT_STREQ(CacheIO::composeChannelMappings(mappings).c_str(), text);
    }
}

} // namespace
