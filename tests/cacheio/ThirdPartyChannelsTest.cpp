// SPDX-License-Identifier: Apache-2.0
/// @file tests/cacheio/ThirdPartyChannelsTest.cpp
/// @brief Grid names of foreign files listed through the test plug-ins, and
///        the default mappings made from them.
#include "cacheio/ChannelMapping.h"
#include "cacheio/DefaultMappings.h"
#include "cacheio/DllHandle.h"
#include "cacheio/Find3rdPartyCacheChannelsEnum.h"
#include "cacheio/PluginEntryPoints.h"
#include "cacheio/PluginLoader.h"
#include "cacheio/ThirdPartyChannelList.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPlugins.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using trxtest::testPluginFolder;

std::vector<std::string> listed(const std::string& path)
{
    CacheIO::AvailableChannelsArray names;
    listThirdPartyCacheChannels(path.c_str(), &names);
    std::vector<std::string> out;
    for (const CacheIO::AvailableChannels& entry : names) {
        out.push_back(std::string(entry.name.c_str()) + (entry.isVectorComponent ? "*" : ""));
    }
    return out;
}

class ThirdPartyChannels : public ::testing::Test {
protected:
    void load(const char* variant, int which = 3)
    {
        loadPlugins(which, testPluginFolder(variant).c_str(), "test", 0);
    }

    trxtest::PluginReset reset;
    trxtest::TempFolder tmp;
    const std::string defaults = CacheIO::makeDefaultMappingString().c_str();
};

TEST_F(ThirdPartyChannels, NamesOfOneFileInPluginOrder)
{
    load("full");
    tmp.touch("a.f3d", "heat\ndensity\nvel(x)*\nvel(y)*\n");
    EXPECT_EQ(listed(tmp.file("a.f3d")),
              (std::vector<std::string>{"heat", "density", "vel(x)*", "vel(y)*"}));
    EXPECT_STREQ(CacheIO::getDefaultChannelMappings(tmp.file("a.f3d").c_str()).c_str(),
                 "2,density;");
    tmp.touch("b.VDB", "Smoke_trx\ndensity\n");
    EXPECT_STREQ(CacheIO::getDefaultChannelMappings(tmp.file("b.VDB").c_str()).c_str(),
                 "2,Smoke_trx;2,density;");
}

TEST_F(ThirdPartyChannels, FramePatternCollectsEachNameOnce)
{
    load("full");
    tmp.touch("s_0001.f3d", "a\nb\n");
    tmp.touch("s_0002.f3d", "b*\nc\nB\n");
    EXPECT_EQ(listed(tmp.file("s_####.f3d")), (std::vector<std::string>{"a", "b", "c", "B"}));
}

TEST_F(ThirdPartyChannels, OnlyBoundPluginsOfTheFileKindAreAsked)
{
    tmp.touch("a.f3d", "heat\n");
    tmp.touch("a.vdb", "heat\n");
    tmp.touch("a.ulv", "heat\n");
    load("full", kVdbPlugin);
    EXPECT_TRUE(listed(tmp.file("a.f3d")).empty());
    EXPECT_EQ(listed(tmp.file("a.vdb")), std::vector<std::string>{"heat"});
    EXPECT_TRUE(listed(tmp.file("a.ulv")).empty());
    EXPECT_EQ(CacheIO::getDefaultChannelMappings(tmp.file("a.f3d").c_str()).c_str(), defaults);
    EXPECT_EQ(CacheIO::getDefaultChannelMappings(tmp.file("a.ulv").c_str()).c_str(), defaults);
    EXPECT_EQ(CacheIO::getDefaultChannelMappings(tmp.file("none.vdb").c_str()).c_str(),
              defaults);

    // A plug-in whose binding failed is never asked.
    load("no_listing", kField3DPlugin);
    EXPECT_TRUE(listed(tmp.file("a.f3d")).empty());
}

TEST_F(ThirdPartyChannels, OnFileReportsForeignExtensions)
{
    CacheIO::AvailableChannelsArray names;
    Find3rdPartyCacheChannelsEnum enumerator(&names);
    EXPECT_EQ(enumerator.OnFile(1, "x.F3D"), 1);
    EXPECT_EQ(enumerator.OnFile(1, "x.vdb"), 1);
    EXPECT_EQ(enumerator.OnFile(1, "x.ulv"), 0);
    EXPECT_EQ(enumerator.OnFile(1, "x"), 0);
    EXPECT_EQ(names.count, 0);
    EXPECT_TRUE(enumerator.fileName.equals(""));  // nothing recorded in the base
}

// An exception inside the plug-in's listing stays out of the host; the file
// counts as holding no names, also those appended before the throw.
TEST_F(ThirdPartyChannels, PluginExceptionInListingGivesNoNames)
{
    load("listing_throws", kField3DPlugin);
    ASSERT_TRUE(field3dEntryPoints.isBound());
    tmp.touch("a.f3d", "heat\nsoot\n");
    std::vector<std::string> names;
    EXPECT_NO_THROW(names = listed(tmp.file("a.f3d")));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(trxtest::testPluginCalls(field3dModule())->listing, 1);
    EXPECT_EQ(CacheIO::getDefaultChannelMappings(tmp.file("a.f3d").c_str()).c_str(), defaults);
    // A listing that failed is not kept: the file is asked again.
    EXPECT_EQ(trxtest::testPluginCalls(field3dModule())->listing, 2);
}

int listings() { return trxtest::testPluginCalls(field3dModule())->listing; }

// A file's names are listed once and kept while the file is as it was: a
// file rewritten, replaced by rename, or a pattern that names one more
// file, is listed again.
TEST_F(ThirdPartyChannels, NamesAreListedOnceUntilAFileChanges)
{
    load("full", kField3DPlugin);
    tmp.touch("a.f3d", "heat\ndensity\n");
    const std::string file = tmp.file("a.f3d");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(listed(file), (std::vector<std::string>{"heat", "density"}));
    EXPECT_EQ(CacheIO::getDefaultChannelMappings(file.c_str()).c_str(), std::string("2,density;"));
    EXPECT_EQ(thirdPartyChannelList(file.c_str())->count, 2);
    EXPECT_EQ(listings(), 1);

    tmp.touch("a.f3d", "soot\nvel(x)*\n");
    EXPECT_EQ(listed(file), (std::vector<std::string>{"soot", "vel(x)*"}));
    EXPECT_EQ(listings(), 2);

    // The same bytes under a new inode.
    tmp.touch("b.f3d", "soot\nvel(y)*\n");
    ASSERT_EQ(std::rename(tmp.file("b.f3d").c_str(), file.c_str()), 0);
    EXPECT_EQ(listed(file), (std::vector<std::string>{"soot", "vel(y)*"}));
    EXPECT_EQ(listings(), 3);

    tmp.touch("s_0001.f3d", "a\n");
    EXPECT_EQ(listed(tmp.file("s_####.f3d")), std::vector<std::string>{"a"});
    EXPECT_EQ(listed(tmp.file("s_####.f3d")), std::vector<std::string>{"a"});
    EXPECT_EQ(listings(), 4);
    tmp.touch("s_0002.f3d", "b\n");
    EXPECT_EQ(listed(tmp.file("s_####.f3d")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(listings(), 6);
}

// Threads asking for one file's names at once all get them whole.
TEST_F(ThirdPartyChannels, ThreadsGetTheSameNames)
{
    load("full", kField3DPlugin);
    tmp.touch("a.f3d", "heat\ndensity\nvel(x)*\n");
    const std::string file = tmp.file("a.f3d");
    std::vector<std::vector<std::string>> seen(8);
    std::vector<std::thread> threads;
    for (auto& names : seen)
        threads.emplace_back([&file, &names] {
            for (int i = 0; i < 50; ++i) names = listed(file);
        });
    for (std::thread& t : threads) t.join();
    for (const auto& names : seen) EXPECT_EQ(names, (std::vector<std::string>{"heat", "density", "vel(x)*"}));
    // Threads that miss at the same time each list the file once.
    EXPECT_LE(listings(), 8);
}

} // namespace
