// SPDX-License-Identifier: Apache-2.0
/// @file tests/cacheio/ForeignNameTablesTest.cpp
/// @brief The Field3D and VDB name tables row by row, the mapping strings made
///        from a file's names, and the default mappings of a path.
#include "cacheio/ChannelMapping.h"
#include "cacheio/DefaultMappings.h"
#include "cacheio/ForeignNameTables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using CacheIO::AvailableChannels;
using CacheIO::AvailableChannelsArray;
using Row = std::pair<std::string, int>;

// The tables as files in the field name their grids, written out here on
// their own so that a changed row shows.
const std::vector<Row> kField3DRows = {
    {"density", 2},          {"fuel", 10},
    {"temperature", 1},      {"v_mac(x)", 4},
    {"velocity(x)", 4},      {"v_mac(y)", 5},
    {"velocity(Y)", 5},      {"v_mac(z)", 6},
    {"velocity(Z)", 6},      {"Smoke", 2},
    {"FireFuel", 10},        {"Temperature", 1},
    {"VelocitiesX", 6},      {"VelocitiesY", 5},
    {"VelocitiesZ", 4},      {"ColorR", 7},
    {"ColorG", 8},           {"ColorB", 9},
    {"particle_count_per_cell", 1}, {"fluid_velocity(x)", 4},
    {"fluid_velocity(y)", 5}, {"fluid_velocity(z)", 6},
    {"Velocity(x)", 4},      {"Velocity(y)", 5},
    {"Velocity(z)", 6},      {"Density", 2},
    {"TextureCoord(x)", 7},  {"TextureCoord(y)", 8},
    {"TextureCoord(z)", 9},
};

// The first sixteen rows repeat TrxChannelNames in the same order. The VDB table sends VelocitiesY
// to 6 and VelocitiesZ to 5, while the Field3D table sends VelocitiesX to 6 and VelocitiesZ to 4.
const std::vector<Row> kVdbRows = {
    {"Temperature_trx", 1}, {"Smoke_trx", 2}, {"VelocityX_trx", 4}, {"VelocityY_trx", 5},
    {"VelocityZ_trx", 6}, {"ColorR_trx", 7}, {"ColorG_trx", 8}, {"ColorB_trx", 9},
    {"Fuel_trx", 10}, {"WaveletEnergy_trx", 14}, {"WaveletU_trx", 19}, {"WaveletV_trx", 20},
    {"WaveletW_trx", 21}, {"AdvectionOriginX_trx", 15}, {"AdvectionOriginY_trx", 16},
    {"AdvectionOriginZ_trx", 17},
    {"density", 2}, {"temperature", 1}, {"fluid_density", 1}, {"surface", 1},
    {"vel.x", 4}, {"vel.y", 5}, {"vel.z", 6}, {"vel(x)", 4}, {"vel(y)", 5}, {"vel(z)", 6},
    {"V(x)", 4}, {"V(y)", 5}, {"V(z)", 6}, {"color(x)", 7}, {"color(y)", 8}, {"color(z)", 9},
    {"Cd(x)", 7}, {"Cd(y)", 8}, {"Cd(z)", 9}, {"Cd.x", 7}, {"Cd.y", 8}, {"Cd.z", 9},
    {"Smoke", 2}, {"FireFuel", 10}, {"Temperature", 1}, {"VelocitiesX", 4}, {"VelocitiesY", 6},
    {"VelocitiesZ", 5}, {"ColorR", 7}, {"ColorG", 8}, {"ColorB", 9}, {"fuel", 10},
    {"velocity_x", 4}, {"velocity_y", 5}, {"velocity_z", 6}, {"particle_count_per_cell", 1},
    {"rest.x", 7}, {"rest.y", 8}, {"rest.z", 9},
};

// Builds a channel list in the given order from (name, flag) pairs, storing the flag as 0 or 1 in
// isVectorComponent.
AvailableChannelsArray namesOf(const std::vector<std::pair<const char*, bool>>& entries)
{
    AvailableChannelsArray names;
    for (const auto& e : entries) {
        AvailableChannels a;
        a.name.assign(e.first);
        a.isVectorComponent = e.second ? 1 : 0;
        names.Append(a);
    }
    return names;
}

// Checks a table against the expected rows position by position, checks that no name occurs twice,
// and checks that a file listing only one row's name yields "channel,name;". For example, the row
// {"v_mac(x)", 4} yields "4,v_mac(x);".
template <class Table>
void expectRows(const Table& table, const std::vector<Row>& rows,
                KUtils::HeapString (*make)(const AvailableChannelsArray&))
{
    // ASSERT rather than EXPECT, so the loop never indexes past the shorter of the two lists.
    ASSERT_EQ(table.size(), rows.size());
    std::set<std::string> seen;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1) + " " + rows[i].first);
        EXPECT_EQ(table[i].name, rows[i].first);
        EXPECT_EQ(table[i].channel, rows[i].second);
        // insert reports false for a name already seen.
        EXPECT_TRUE(seen.insert(rows[i].first).second) << "name occurs twice";
        // Alone in a file, the name maps to its row's channel, flagged or not.
        const std::string pair = std::to_string(rows[i].second) + "," + rows[i].first + ";";
        EXPECT_EQ(make(namesOf({{rows[i].first.c_str(), false}})).c_str(), pair);
        // A table name is mapped whatever its vector flag; the flag only matters for names not in
        // the table.
        EXPECT_EQ(make(namesOf({{rows[i].first.c_str(), true}})).c_str(), pair);
    }
}

TEST(ForeignNameTables, Field3DRows)
{
    expectRows(CacheIO::Field3DChannelNames, kField3DRows, CacheIO::makeField3DMappingString);
}

TEST(ForeignNameTables, VdbRows)
{
    expectRows(CacheIO::VdbChannelNames, kVdbRows, CacheIO::makeVdbMappingString);
}

// Names are matched case-sensitively and written in the file's order. After all table matches, the
// first unmatched name not flagged as a vector component is written as channel 2, but only when no
// name already maps to 2. For example, {heat, temperature} gives "1,temperature;2,heat;". Other
// unmatched names are dropped, so three unmatched velocity components give nothing.
TEST(ForeignMappingString, Cases)
{
    using Names = std::vector<std::pair<const char*, bool>>;
    struct Case {
        const char* what;
        bool vdb;
        Names names;
        const char* expected;
    };
    const Case cases[] = {
        {"empty", false, {}, ""},
        {"vector leftovers are not smoke", false,
         {{"density", false}, {"vel(x)", true}, {"vel(y)", true}, {"vel(z)", true}}, "2,density;"},
        {"first scalar leftover is smoke", false, {{"heat", false}, {"soot", false}}, "2,heat;"},
        {"smoke mapped after", false, {{"heat", false}, {"Smoke", false}}, "2,Smoke;"},
        {"smoke mapped before", false, {{"Smoke", false}, {"heat", false}}, "2,Smoke;"},
        {"vector leftover skipped for smoke", false, {{"vec(x)", true}, {"heat", false}}, "2,heat;"},
        {"only vector leftovers", false, {{"vec(x)", true}}, ""},
        {"names order, not table order", false,
         {{"v_mac(x)", true}, {"v_mac(y)", true}, {"v_mac(z)", true}, {"temperature", false}},
         "4,v_mac(x);5,v_mac(y);6,v_mac(z);1,temperature;"},
        {"smoke after mapped names", false, {{"heat", false}, {"temperature", false}},
         "1,temperature;2,heat;"},
        {"field3d swapped velocities", false, {{"VelocitiesX", false}}, "6,VelocitiesX;"},
        {"vdb swapped velocities", true, {{"VelocitiesY", false}}, "6,VelocitiesY;"},
        {"lower-case vector of velocity", false,
         {{"velocity(x)", true}, {"velocity(y)", true}, {"velocity(z)", true}}, "4,velocity(x);"},
        {"two names to one channel", true, {{"Smoke_trx", false}, {"density", false}},
         "2,Smoke_trx;2,density;"},
        {"case matters", true, {{"DENSITY", false}}, "2,DENSITY;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AvailableChannelsArray names = namesOf(c.names);
        const KUtils::HeapString text =
            c.vdb ? CacheIO::makeVdbMappingString(names) : CacheIO::makeField3DMappingString(names);
        EXPECT_STREQ(text.c_str(), c.expected);
    }
}

// A stand-in for the plug-in listing: every path gets the same names.
std::vector<std::string> g_listedNames;
// Every path the lister is called with, in order, so a test can tell whether the lister was asked
// at all.
std::vector<std::string> g_listedPaths;

// Appends one entry per listed name to out, leaving isVectorComponent at its default of 0.
void fakeLister(const char* path, AvailableChannelsArray* out)
{
    g_listedPaths.emplace_back(path);
    for (const std::string& name : g_listedNames) {
        AvailableChannels a;
        a.name.assign(name.c_str());
        out->Append(a);
    }
}

// setForeignChannelLister returns the lister it replaces. SetUp installs none and keeps the old
// one, and TearDown puts it back, so each test starts without a lister.
class DefaultMappings : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_listedNames.clear();
        g_listedPaths.clear();
        previous_ = CacheIO::setForeignChannelLister(nullptr);
    }
    void TearDown() override { CacheIO::setForeignChannelLister(previous_); }
    CacheIO::ForeignChannelLister previous_ = nullptr;
};

// Without a lister, every path, including empty, null and unknown extensions, gives the fixed
// default string.
TEST_F(DefaultMappings, WithoutAListerEveryPathGetsTheDefault)
{
    const std::string fixed = CacheIO::makeDefaultMappingString().c_str();
    for (const char* path : {"", "fire_####.ulv", "smoke.f3d", "a.vdb", "x.txt"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(CacheIO::getDefaultChannelMappings(path).c_str(), fixed);
    }
    EXPECT_EQ(CacheIO::getDefaultChannelMappings(nullptr).c_str(), fixed);
}

TEST_F(DefaultMappings, ListedNamesGoThroughTheTableOfTheExtension)
{
    CacheIO::setForeignChannelLister(fakeLister);
    g_listedNames = {"VelocitiesY", "heat"};
    // The extension is matched regardless of case. The same name VelocitiesY gives 6 through the
    // VDB table and 5 through the Field3D table, and heat fills the smoke channel. A .txt path is
    // still listed but goes through neither table and gives "", not the default.
    EXPECT_STREQ(CacheIO::getDefaultChannelMappings("a/b.VDB").c_str(), "6,VelocitiesY;2,heat;");
    EXPECT_STREQ(CacheIO::getDefaultChannelMappings("a/b_####.f3d").c_str(), "5,VelocitiesY;2,heat;");
    EXPECT_STREQ(CacheIO::getDefaultChannelMappings("a/b.txt").c_str(), "");
    EXPECT_EQ(g_listedPaths, (std::vector<std::string>{"a/b.VDB", "a/b_####.f3d", "a/b.txt"}));

    // No names listed, or an empty path: the fixed default, without asking.
    g_listedNames.clear();
    const std::string fixed = CacheIO::makeDefaultMappingString().c_str();
    EXPECT_EQ(CacheIO::getDefaultChannelMappings("c.f3d").c_str(), fixed);
    EXPECT_EQ(CacheIO::getDefaultChannelMappings("").c_str(), fixed);
    // The lister was asked for "c.f3d" but not for "", so three earlier calls plus one make 4.
    EXPECT_EQ(g_listedPaths.size(), 4u);
}

} // namespace
