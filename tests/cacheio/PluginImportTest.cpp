// SPDX-License-Identifier: Apache-2.0
/// @file tests/cacheio/PluginImportTest.cpp
/// @brief Field3D and VDB frame imports through the test plug-ins, and the
///        header-only import by extension.
#include "cache/ImportResult.h"
#include "cache/TarvelFrameData.h"
#include "cacheio/DllHandle.h"
#include "cacheio/PluginImport.h"
#include "cacheio/PluginLoader.h"
#include "tests/support/LogFileCapture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPlugins.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using trxtest::testPluginCalls;
using trxtest::testPluginFolder;

// Each test starts from reset plug-ins. loadFull loads both kinds (3) from the "full" test folder,
// and file() writes content to a temporary file and returns its path.
class PluginImport : public ::testing::Test {
protected:
    void loadFull() { ASSERT_EQ(loadPlugins(3, testPluginFolder("full").c_str(), "test", 0), 3); }
    std::string file(const char* name, const char* content)
    {
        tmp.touch(name, content);
        return tmp.file(name);
    }

    trxtest::PluginReset reset;
    trxtest::TempFolder tmp;
    TarvelFrameData frame;
};

TEST_F(PluginImport, UnboundPluginGivesStatus2AfterReset)
{
    const std::string path = file("a.f3d", "res 2 2 2\ngrid 2\n");
    // The mask is set beforehand so the test can show that the import clears it before it finds no
    // plug-in.
    frame.channelMask = 0xff;
    EXPECT_EQ(importF3DFrame(path.c_str(), &frame, "2,density;", true), ImportPluginMissing);
    EXPECT_EQ(frame.channelMask, 0u);  // reset first
    // flags follows the boolean argument: 4 after true, 0 after false.
    EXPECT_EQ(frame.flags, 4);
    EXPECT_EQ(importVDBFrame(path.c_str(), &frame, "2,density;", false, -1), ImportPluginMissing);
    EXPECT_EQ(frame.flags, 0);

    // A plug-in whose binding failed is not called either.
    ASSERT_EQ(loadPlugins(1, testPluginFolder("init_fails").c_str(), "test", 0), 0);
    EXPECT_EQ(importF3DFrame(path.c_str(), &frame, "2,density;", false), ImportPluginMissing);
    // The failed plug-in's import counter stays at 0.
    EXPECT_EQ(testPluginCalls(field3dModule())->import, 0);
}

TEST_F(PluginImport, NoMappingsIsLoggedAndPluginNotCalled)
{
    loadFull();
    const std::string path = file("a.f3d", "res 2 2 2\n");
    trxtest::LogFileCapture log;
    // An empty mapping string, or one with no "id,name;" pair, is rejected with one log line per
    // file kind and never reaches the plug-in.
    EXPECT_EQ(importF3DFrame(path.c_str(), &frame, "", false), ImportNoMappings);
    EXPECT_EQ(importVDBFrame(path.c_str(), &frame, "no pair here", false, -1), ImportNoMappings);
    EXPECT_EQ(log.text(),
              "Trying to import F3D files with no mappings specified!\n"
              "Trying to import VDB files with no mappings specified!\n");
    EXPECT_EQ(testPluginCalls(field3dModule())->import, 0);
    EXPECT_EQ(testPluginCalls(vdbModule())->import, 0);
}

TEST_F(PluginImport, SuccessDropsIncompleteVelocityAndAddsOneWordBlob)
{
    loadFull();
    const std::string path = file("a.f3d", "res 2 3 4\ngrid 2\ngrid 4\ngrid 5\n");
    EXPECT_EQ(importF3DFrame(path.c_str(), &frame, "2,density;4,v(x);5,v(y);", false), ImportOk);
    const TestPluginCalls* calls = testPluginCalls(field3dModule());
    EXPECT_EQ(calls->lastInfoOnly, 0);
    EXPECT_EQ(calls->lastMappingCount, 3);
    // The mapping string reaches the plug-in unchanged, along with its pair count.
    EXPECT_STREQ(calls->lastMappings, "2,density;4,v(x);5,v(y);");

    // Velocity channels 4 and 5 without 6 are dropped after the import, leaving only channel 2:
    // mask 1 << 2 = 4.
    EXPECT_EQ(frame.channelMask, 1u << 2);
    EXPECT_FALSE(frame.channels[4].present.load());
    EXPECT_FALSE(frame.channels[5].present.load());
    ASSERT_NE(frame.getChannel(2), nullptr);
    // Index 23 is the last voxel of the 2 x 3 x 4 = 24 cells.
    EXPECT_EQ(frame.getChannel(2)[23], 2.0f);
    EXPECT_EQ(frame.gridBlobInts, 1);
    EXPECT_NE(frame.gridBlob, nullptr);
    int res[3];
    frame.getResolution(res);
    EXPECT_EQ(res[2], 4);
}

TEST_F(PluginImport, CompleteVelocityIsKept)
{
    loadFull();
    const std::string path = file("a.vdb", "res 1 1 1\ngrid 4\ngrid 5\ngrid 6\n");
    EXPECT_EQ(importVDBFrame(path.c_str(), &frame, "4,x;5,y;6,z;", false, 1000), ImportOk);
    // All three velocity channels are present, so all are kept: bits 4, 5 and 6 are 16 + 32 + 64 =
    // 0x70.
    EXPECT_EQ(frame.channelMask, 0x70u);
    EXPECT_EQ(testPluginCalls(vdbModule())->lastMaxVoxels, 1000);
}

TEST_F(PluginImport, PluginFailurePassesThroughWithoutBlob)
{
    loadFull();
    // The test plug-in returns the status named in the file; the importer passes it on unchanged
    // and attaches no blob.
    for (const int status : {5, 6, 12}) {
        SCOPED_TRACE(status);
        const std::string path = file("bad.f3d", ("status " + std::to_string(status)).c_str());
        EXPECT_EQ(importF3DFrame(path.c_str(), &frame, "2,d;", false), status);
        EXPECT_EQ(frame.gridBlob, nullptr);
        EXPECT_EQ(frame.gridBlobInts, 0);
    }
}

TEST_F(PluginImport, HeaderOnlyDispatchByLowerCasedExtension)
{
    // A null frame is rejected first, before the path is looked at.
    EXPECT_EQ(importFrameInfo("a.f3d", nullptr, "2,d;", -1), ImportNoFrame);
    EXPECT_EQ(importFrameInfo(tmp.file("noext").c_str(), &frame, "2,d;", -1), ImportCannotOpen);
    // A missing extension or an unknown one gives ImportCannotOpen even before any plug-in is
    // loaded.
    EXPECT_EQ(importFrameInfo(tmp.file("a.txt").c_str(), &frame, "2,d;", -1), ImportCannotOpen);

    loadFull();
    const std::string f3d = file("A.F3D", "res 3 3 3\ngrid 2\n");
    EXPECT_EQ(importFrameInfo(f3d.c_str(), &frame, "2,d;", -1), ImportOk);
    EXPECT_EQ(testPluginCalls(field3dModule())->lastInfoOnly, 1);
    EXPECT_EQ(frame.flags & 4, 4);
    // An information-only import sets flag bit 4 and loads no channels.
    EXPECT_EQ(frame.channelMask, 0u);  // information only

    const std::string vdb = file("b.Vdb", "res 3 3 3\n");
    EXPECT_EQ(importFrameInfo(vdb.c_str(), &frame, "2,d;", 77), ImportOk);
    EXPECT_EQ(testPluginCalls(vdbModule())->lastInfoOnly, 1);
    // The voxel limit 77 is forwarded to the VDB plug-in on the information-only path too.
    EXPECT_EQ(testPluginCalls(vdbModule())->lastMaxVoxels, 77);
}

} // namespace
