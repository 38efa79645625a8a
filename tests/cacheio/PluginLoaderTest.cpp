// SPDX-License-Identifier: Apache-2.0
/// @file tests/cacheio/PluginLoaderTest.cpp
/// @brief Plug-in file names over directory lists, and loading, binding and
///        initialising the test plug-ins.
#include "cacheio/DllHandle.h"
#include "cacheio/PluginEntryPoints.h"
#include "cacheio/PluginLoader.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPlugins.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using trxtest::TempFolder;
using trxtest::testPluginCalls;
using trxtest::testPluginFolder;

std::string built(const char* base, const char* dirs, const char* suffix, int size = 1024,
                  bool* found = nullptr)
{
    std::string buffer(static_cast<size_t>(size), 'x');
    const bool ok = buildPluginPath(buffer.data(), size, base, dirs, suffix);
    if (found) *found = ok;
    return buffer.c_str();
}

TEST(BuildPluginPath, DirectoryListsWithAndWithoutSeparators)
{
    TempFolder tmp;
    tmp.makeFolder("a");
    tmp.makeFolder("b");
    tmp.makeFolder("c");
    tmp.touch("b/mistport_trx.so");
    tmp.touch("c/cloudport_trx.so");
    // A folder name ending in a backslash: the separator is taken as it is.
    tmp.touch("back\\mistport_trx.so");
    const std::string a = tmp.file("a"), b = tmp.file("b"), c = tmp.file("c");

    struct Case {
        const char* name;
        std::string dirs;
        const char* base;
        bool found;
        std::string expected;
    };
    const Case cases[] = {
        {"slash added", b, "mistport", true, b + "/mistport_trx.so"},
        {"trailing slash kept", b + "/", "mistport", true, b + "/mistport_trx.so"},
        {"trailing backslash kept", tmp.file("back\\"), "mistport", true,
         tmp.file("back\\mistport_trx.so")},
        {"first dir lacks it", a + ";" + b, "mistport", true, b + "/mistport_trx.so"},
        {"first dir that has it wins", c + "/;" + b + ";" + c, "cloudport", true,
         c + "/cloudport_trx.so"},
        {"empty and one-character entries skipped", ";;x;" + b, "mistport", true,
         b + "/mistport_trx.so"},
        {"found nowhere", a + ";" + c, "mistport", false, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        bool found = false;
        EXPECT_EQ(built(test.base, test.dirs.c_str(), "trx", 1024, &found), test.expected);
        EXPECT_EQ(found, test.found);
    }
}

TEST(BuildPluginPath, BareNamesGoUntestedToTheLibrarySearch)
{
    bool found = false;
    EXPECT_EQ(built("mistport", nullptr, "trx", 1024, &found), "mistport_trx.so");
    EXPECT_TRUE(found);
    EXPECT_EQ(built("cloudport", "", "trx", 1024, &found), "cloudport_trx.so");
    EXPECT_TRUE(found);
    EXPECT_EQ(built("mistport", "/no/such/dir", nullptr, 1024, &found), "mistport.so");
    EXPECT_TRUE(found);
    EXPECT_EQ(built("cloudport", "/no/such/dir", "", 1024, &found), "cloudport.so");
    EXPECT_TRUE(found);
}

// A candidate cut to the buffer could name another file that exists; the
// cut one is skipped and the search goes on.
TEST(BuildPluginPath, SkipsCandidateThatDoesNotFit)
{
    TempFolder tmp;
    tmp.makeFolder("long");
    tmp.makeFolder("b");
    const std::string full = tmp.file("long") + "/mistport_trx.so";
    tmp.touch("long/mistport_trx.s");  // what the candidate becomes when cut by one
    tmp.touch("b/mistport_trx.so");
    const std::string dirs = tmp.file("long") + ";" + tmp.file("b");
    const int size = static_cast<int>(full.size());  // no room for the terminator

    bool found = false;
    const std::string shortB = tmp.file("b") + "/mistport_trx.so";
    ASSERT_LT(shortB.size(), full.size());
    EXPECT_EQ(built("mistport", dirs.c_str(), "trx", size, &found), shortB);
    EXPECT_TRUE(found);

    EXPECT_EQ(built("mistport", tmp.file("long").c_str(), "trx", size, &found), "");
    EXPECT_FALSE(found);

    // An entry longer than the tokenizer keeps can never make a whole name.
    const std::string longEntry(1500, 'd');
    EXPECT_EQ(built("mistport", (longEntry + ";" + tmp.file("b")).c_str(), "trx", 1024, &found),
              shortB);
}

// The list is read up to 51200 characters; its last entry, cut there, names
// another folder (/x/pQQQ cut to /x/p) and is not tried, while the same
// folder given whole is found.
TEST(BuildPluginPath, SkipsEntryCutByTheListLimit)
{
    TempFolder tmp;
    tmp.makeFolder("p");
    tmp.touch("p/mistport_trx.so");
    const std::string named = tmp.file("p");
    const std::string cutList = std::string(51200 - named.size(), ';') + named + "QQQQ";
    bool found = true;
    EXPECT_EQ(built("mistport", cutList.c_str(), "trx", 1024, &found), "");
    EXPECT_FALSE(found);

    const std::string wholeList = std::string(51200 - named.size(), ';') + named;
    EXPECT_EQ(built("mistport", wholeList.c_str(), "trx", 1024, &found), named + "/mistport_trx.so");
    EXPECT_TRUE(found);
}

class PluginLoader : public ::testing::Test {
protected:
    trxtest::PluginReset reset;
};

TEST_F(PluginLoader, BindsAndInitialisesBothPlugins)
{
    const std::string dirs = "/no/such/dir;" + testPluginFolder("full");
    EXPECT_EQ(loadPlugins(3, dirs.c_str(), "test", 7), 3);
    EXPECT_TRUE(field3dEntryPoints.isBound());
    EXPECT_TRUE(vdbEntryPoints.isBound());
    EXPECT_EQ(vdbEntryPoints.ExportFrame, nullptr);  // optional and absent
    EXPECT_EQ(field3dEntryPoints.ExportFrame, nullptr);
    ASSERT_NE(testPluginCalls(field3dModule()), nullptr);
    EXPECT_EQ(testPluginCalls(field3dModule())->initialize, 1);
    EXPECT_EQ(testPluginCalls(vdbModule())->initialize, 1);

    // Ready again without a second load, binding or Initialize.
    EXPECT_EQ(loadPlugins(3, "/elsewhere", "test", 0), 3);
    EXPECT_EQ(testPluginCalls(field3dModule())->initialize, 1);
}

TEST_F(PluginLoader, LoadsOnlyTheKindsAsked)
{
    EXPECT_EQ(loadPlugins(2, testPluginFolder("full").c_str(), "test", 0), 2);
    EXPECT_FALSE(field3dModule().isLoaded());
    EXPECT_EQ(loadPlugins(1, testPluginFolder("full").c_str(), "test", 0), 1);
}

TEST_F(PluginLoader, PluginNotFoundCanBeFoundLater)
{
    EXPECT_EQ(loadField3DPlugin("/no/such/dir", "test"), 0);
    EXPECT_FALSE(field3dModule().isLoaded());
    EXPECT_EQ(loadField3DPlugin(nullptr, "test"), 0);  // not on the library path
    EXPECT_EQ(loadField3DPlugin(testPluginFolder("full").c_str(), "test"), 1);
}

TEST_F(PluginLoader, MissingEntryPointLeavesTableNullAndSkipsInitialize)
{
    EXPECT_EQ(loadField3DPlugin(testPluginFolder("no_listing").c_str(), "test"), 0);
    EXPECT_TRUE(field3dModule().isLoaded());  // kept loaded
    EXPECT_EQ(field3dEntryPoints.Initialize, nullptr);
    EXPECT_EQ(field3dEntryPoints.ImportFrame, nullptr);
    EXPECT_FALSE(field3dEntryPoints.isBound());
    EXPECT_EQ(testPluginCalls(field3dModule())->initialize, 0);
}

TEST_F(PluginLoader, FailedInitializeLeavesTableNull)
{
    EXPECT_EQ(loadField3DPlugin(testPluginFolder("init_fails").c_str(), "test"), 0);
    EXPECT_TRUE(field3dModule().isLoaded());
    EXPECT_FALSE(field3dEntryPoints.isBound());
    EXPECT_EQ(field3dEntryPoints.SetThreadManager, nullptr);
    EXPECT_EQ(testPluginCalls(field3dModule())->initialize, 1);
}

// An Initialize that throws fails as one that returns non-zero: the
// exception goes no further and the plug-in is not ready, then or later.
TEST_F(PluginLoader, InitializeThatThrowsLeavesTableNull)
{
    int ready = -1;
    EXPECT_NO_THROW(ready = loadField3DPlugin(testPluginFolder("init_throws").c_str(), "test"));
    EXPECT_EQ(ready, 0);
    EXPECT_TRUE(field3dModule().isLoaded());
    EXPECT_FALSE(field3dEntryPoints.isBound());
    EXPECT_EQ(testPluginCalls(field3dModule())->initialize, 1);
    EXPECT_EQ(loadField3DPlugin(testPluginFolder("full").c_str(), "test"), 0);
}

// A module whose binding failed stays loaded but is never reported ready,
// whatever later loads ask for.
TEST_F(PluginLoader, LaterLoadDoesNotReportUnboundModuleReady)
{
    for (const char* variant : {"init_fails", "no_listing"}) {
        SCOPED_TRACE(variant);
        trxtest::PluginReset again;
        const std::string dirs = testPluginFolder(variant) + ";" + testPluginFolder("full");
        EXPECT_EQ(loadPlugins(3, dirs.c_str(), "test", 0), 2);
        EXPECT_EQ(loadPlugins(3, dirs.c_str(), "test", 0), 2);
        EXPECT_EQ(loadPlugins(1, testPluginFolder("full").c_str(), "test", 0), 0);
        EXPECT_FALSE(field3dEntryPoints.isBound());
    }
}

TEST_F(PluginLoader, ThreadManagerGoesToBoundPluginsOnly)
{
    auto* manager = reinterpret_cast<KUtils::ThreadManager*>(0x1234);
    EXPECT_EQ(setPluginsThreadManager(manager), 0);  // none bound

    ASSERT_EQ(loadField3DPlugin(testPluginFolder("full").c_str(), "test"), 1);
    EXPECT_EQ(setPluginsThreadManager(manager), 1);
    TestPluginCalls* f3d = testPluginCalls(field3dModule());
    EXPECT_EQ(f3d->setThreadManager, 1);
    EXPECT_EQ(f3d->lastManager, manager);

    // A VDB plug-in that refuses the manager makes the whole answer 0.
    ASSERT_EQ(loadVdbPlugin(testPluginFolder("refuses").c_str(), "test"), 1);
    EXPECT_EQ(setPluginsThreadManager(manager), 0);
    EXPECT_EQ(f3d->setThreadManager, 2);
    EXPECT_EQ(testPluginCalls(vdbModule())->setThreadManager, 1);

    releasePluginsThreadManager();
    EXPECT_EQ(f3d->releaseThreadManager, 1);
    EXPECT_EQ(testPluginCalls(vdbModule())->releaseThreadManager, 1);
}

TEST_F(PluginLoader, UnboundPluginIsNotAskedForTheManager)
{
    ASSERT_EQ(loadField3DPlugin(testPluginFolder("init_fails").c_str(), "test"), 0);
    EXPECT_EQ(setPluginsThreadManager(nullptr), 0);
    releasePluginsThreadManager();
    EXPECT_EQ(testPluginCalls(field3dModule())->setThreadManager, 0);
    EXPECT_EQ(testPluginCalls(field3dModule())->releaseThreadManager, 0);
}

TEST(DllHandle, LoadsOnceAndUnloads)
{
    DllHandle handle;
    EXPECT_EQ(handle.getProc("Initialize"), nullptr);
    EXPECT_FALSE(handle.load("/no/such/library.so"));
    const std::string path = testPluginFolder("full") + "/mistport_test.so";
    ASSERT_TRUE(handle.load(path.c_str()));
    EXPECT_NE(handle.getProc("Initialize"), nullptr);
    EXPECT_EQ(handle.getProc("ImportFrameVDB"), nullptr);
    EXPECT_FALSE(handle.load(path.c_str()));  // already holds one
    handle.unload();
    EXPECT_FALSE(handle.isLoaded());
    handle.unload();  // nothing held: nothing happens
}

} // namespace
