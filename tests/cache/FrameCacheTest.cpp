// SPDX-License-Identifier: Apache-2.0
/// @file tests/cache/FrameCacheTest.cpp
/// @brief Opening and releasing frames through the frame cache: sharing,
///        keys, log lines, frames that are not cached, the exit report and
///        opens and releases from several threads.
#include "cache/FrameCache.h"
#include "cache/LibraryState.h"
#include "cache/SdkEntries.h"
#include "cache/TarvelFrameData.h"
#include "cacheio/DllHandle.h"
#include "cacheio/PluginLoader.h"
#include "core/Log.h"
#include "tests/support/LogFileCapture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPlugins.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using trxtest::testPluginCalls;
using trxtest::testPluginFolder;

// The entry, share or release line of a frame as the cache logs it.
std::string frameLine(const char* what, const TarvelFrameData* frame, int count, int infoBit,
                      const std::string& path)
{
    char line[1200];
    std::snprintf(line, sizeof line, "TarvelFrameData %s %08X %d, I:%d, %s\n", what,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(frame)), count, infoBit,
                  path.c_str());
    return line;
}

// Sets the file's access and modification times to seconds + nanoseconds.
void setModTime(const std::string& path, int64_t seconds, long nanoseconds)
{
    timespec times[2] = {};
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = nanoseconds;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

constexpr int64_t kSecond = 1700000000;

class FrameCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(loadPlugins(3, testPluginFolder("full").c_str(), "test", 0), 3);
        path = file("a.f3d", "density\nres 2 2 2\ngrid 2\n");
    }
    void TearDown() override
    {
        EXPECT_EQ(libraryState().frameCache.count, 0) << "a test left frames cached";
        EXPECT_EQ(libraryState().unsharedFrames.count, 0);
    }
    std::string file(const char* name, const char* content)
    {
        tmp.touch(name, content);
        return tmp.file(name);
    }
    int imports() const { return testPluginCalls(field3dModule())->import; }

    trxtest::PluginReset reset;
    trxtest::TempFolder tmp;
    std::string path;
};

TEST_F(FrameCache, TwoOpensShareOneFrameUntilTheLastRelease)
{
    trxtest::LogFileCapture log;
    TarvelFrameData* first = openFrame(path.c_str(), "2,density;", -1, false);
    ASSERT_NE(first, nullptr);
    TarvelFrameData* second = openFrame(path.c_str(), "2,density;", -1, false);
    EXPECT_EQ(second, first);
    EXPECT_EQ(imports(), 1);
    EXPECT_EQ(first->refCount, 2);
    EXPECT_TRUE(first->fileName.equals(path.c_str()));
    EXPECT_TRUE(first->mappingText.equals("2,density;"));
    EXPECT_EQ(first->getChannel(2)[7], 2.0f);

    releaseSharedFrame(first);
    EXPECT_EQ(libraryState().frameCache.count, 1);
    releaseSharedFrame(second);
    EXPECT_EQ(libraryState().frameCache.count, 0);
    EXPECT_EQ(log.text(), frameLine("refCount=1", first, 1, 0, path) +
                              frameLine("refCount++", first, 2, 0, path) +
                              frameLine("refCount--", first, 1, 0, path) +
                              frameLine("refCount--", first, 0, 0, path));
}

TEST_F(FrameCache, KeyIsPathMappingTextAndModificationTime)
{
    TarvelFrameData* frame = openFrame(path.c_str(), "2,density;", -1, false);
    ASSERT_NE(frame, nullptr);

    // Another mapping text, or the same file by another spelling of its path.
    TarvelFrameData* otherMapping = openFrame(path.c_str(), "1,density;", -1, false);
    const std::string spelled = tmp.path() + "//a.f3d";
    TarvelFrameData* otherPath = openFrame(spelled.c_str(), "2,density;", -1, false);
    EXPECT_NE(otherMapping, frame);
    EXPECT_NE(otherPath, frame);

    // The file changes: a new load, while the old frame stays for its openers.
    const auto when = std::filesystem::last_write_time(path);
    std::filesystem::last_write_time(path, when + std::chrono::seconds(5));
    TarvelFrameData* reloaded = openFrame(path.c_str(), "2,density;", -1, false);
    EXPECT_NE(reloaded, frame);
    EXPECT_EQ(reloaded->fileTime, frame->fileTime + 5);
    EXPECT_EQ(imports(), 4);
    EXPECT_EQ(libraryState().frameCache.count, 4);
    EXPECT_EQ(openFrame(path.c_str(), "2,density;", -1, false), reloaded);

    for (TarvelFrameData* f : {frame, otherMapping, otherPath, reloaded, reloaded}) {
        releaseSharedFrame(f);
    }
}

// A file rewritten (here also truncated) within the same second is told
// apart by the sub-second part of its modification time.
TEST_F(FrameCache, RewriteWithinOneSecondOpensTheNewContents)
{
    setModTime(path, kSecond, 100);
    TarvelFrameData* old = openFrame(path.c_str(), "2,density;", -1, false);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->fileTime, kSecond);
    EXPECT_EQ(old->fileTimeNanoseconds, 100);

    tmp.touch("a.f3d", "density\nres 1 1 1\n");
    setModTime(path, kSecond, 200);
    TarvelFrameData* fresh = openFrame(path.c_str(), "2,density;", -1, false);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(imports(), 2);
    EXPECT_EQ(fresh->resolution[0], 1);
    EXPECT_EQ(fresh->getChannel(2), nullptr);
    EXPECT_EQ(fresh->fileTime, kSecond);
    EXPECT_EQ(fresh->fileTimeNanoseconds, 200);
    EXPECT_EQ(old->getChannel(2)[7], 2.0f);  // its openers keep the old frame

    EXPECT_EQ(openFrame(path.c_str(), "2,density;", -1, false), fresh);
    for (TarvelFrameData* f : {old, fresh, fresh}) releaseSharedFrame(f);
}

// The key is the time the file had before it was read: a file replaced while
// the import reads it (the test plug-in sets the new time mid-import) is
// loaded again by the next open instead of passing for what was read.
TEST_F(FrameCache, FileRewrittenDuringTheLoadIsLoadedAgain)
{
    tmp.touch("a.f3d", "density\nres 2 2 2\ngrid 2\nmtime 1700000000 500\n");
    setModTime(path, kSecond, 100);
    TarvelFrameData* first = openFrame(path.c_str(), "2,density;", -1, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->fileTime, kSecond);
    EXPECT_EQ(first->fileTimeNanoseconds, 100);

    TarvelFrameData* second = openFrame(path.c_str(), "2,density;", -1, false);
    EXPECT_NE(second, first);
    EXPECT_EQ(imports(), 2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->fileTimeNanoseconds, 500);
    EXPECT_EQ(openFrame(path.c_str(), "2,density;", -1, false), second);
    for (TarvelFrameData* f : {first, second, second}) releaseSharedFrame(f);
}

// The file's change time, which only the file system sets.
timespec changeTime(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_ctim;
}

// A frame is shared only with the same file: a file that took the path by
// rename, or was rewritten in place, is loaded again even with the same
// modification time to the nanosecond (times come from a clock tick, so two
// writes often share one).
TEST_F(FrameCache, SharesAFrameOnlyWithTheSameFile)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        bool shared;
        int32_t newWidth;  // the x resolution a new load gives
    };
    const Case cases[] = {
        {"untouched", [] {}, true, 2},
        {"replaced by rename, other size and inode",
         [this] {
             const std::string next = file("a.f3d.new", "density\nres 10 1 1\ngrid 2\n");
             setModTime(next, kSecond, 100);
             ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
         },
         false, 10},
        // Same inode, size and modification time: only the change time
        // tells. The rewrite is repeated until the clock has moved on.
        {"rewritten in place, modification time restored",
         [this] {
             const timespec before = changeTime(path);
             timespec now{};
             do {
                 file("a.f3d", "density\nres 3 2 2\ngrid 2\n");
                 setModTime(path, kSecond, 100);
                 now = changeTime(path);
             } while (now.tv_sec == before.tv_sec && now.tv_nsec == before.tv_nsec);
         },
         false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path = file("a.f3d", "density\nres 2 2 2\ngrid 2\n");
        setModTime(path, kSecond, 100);
        TarvelFrameData* held = openFrame(path.c_str(), "2,density;", -1, false);
        ASSERT_NE(held, nullptr);
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);

        c.change();
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

        TarvelFrameData* next = openFrame(path.c_str(), "2,density;", -1, false);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next == held, c.shared);
        EXPECT_EQ(next->resolution[0], c.newWidth);
        EXPECT_EQ(next->fileTime, kSecond);
        EXPECT_EQ(next->fileTimeNanoseconds, 100);
        EXPECT_EQ(held->resolution[0], 2);  // its openers keep what they had
        // The new frame is the one shared from now on.
        TarvelFrameData* third = openFrame(path.c_str(), "2,density;", -1, false);
        EXPECT_EQ(third, next);
        for (TarvelFrameData* f : {held, next, third}) releaseSharedFrame(f);
    }
}

// A frame entered by registerSharedFrame has no known file: it is counted and
// released by its pointer, and never taken for a file by an open.
TEST_F(FrameCache, RegisteredFrameIsNotTakenForAFile)
{
    auto* frame = new TarvelFrameData;
    ASSERT_EQ(frame->loadFile(path.c_str(), "2,density;", -1, true, false), 0);
    frame->mappingText.assign("2,density;");
    EXPECT_EQ(registerSharedFrame(frame), frame);
    TarvelFrameData* opened = openFrame(path.c_str(), "2,density;", -1, false);
    ASSERT_NE(opened, nullptr);
    EXPECT_NE(opened, frame);
    EXPECT_EQ(openFrame(path.c_str(), "2,density;", -1, false), opened);
    for (TarvelFrameData* f : {frame, opened, opened}) releaseSharedFrame(f);
}

TEST_F(FrameCache, NullMappingTextCountsAsEmpty)
{
    // No pair: the plug-in import refuses, so nothing is cached.
    EXPECT_EQ(openFrame(path.c_str(), nullptr, -1, false), nullptr);
    EXPECT_EQ(openFrame(path.c_str(), "", -1, false), nullptr);
}

TEST_F(FrameCache, DispatchByExtensionAndFailuresLeaveNothing)
{
    const std::string upper = file("b.F3D", "res 1 1 1\n");
    const std::string failing = file("c.f3d", "status 5\n");
    const std::string other = file("d.dat", "res 1 1 1\n");
    trxtest::LogFileCapture log;

    TarvelFrameData* frame = openFrame(upper.c_str(), "2,x;", -1, false);
    ASSERT_NE(frame, nullptr);  // the extension is compared lower-cased
    releaseSharedFrame(frame);

    EXPECT_EQ(openFrame(failing.c_str(), "2,x;", -1, false), nullptr);
    EXPECT_EQ(openFrame(other.c_str(), "2,x;", -1, false), nullptr);
    EXPECT_EQ(openFrame("", "2,x;", -1, false), nullptr);
    EXPECT_EQ(openFrame(nullptr, "2,x;", -1, false), nullptr);
    EXPECT_EQ(openFrame(tmp.file("missing.ulv").c_str(), "2,x;", -1, false), nullptr);

    // Without the plug-in a Field3D file does not open.
    trxtest::PluginReset unbound;
    EXPECT_EQ(openFrame(path.c_str(), "2,x;", -1, false), nullptr);
    EXPECT_EQ(log.text(), frameLine("refCount=1", frame, 1, 0, upper) +
                              frameLine("refCount--", frame, 0, 0, upper));
}

// Frames with a voxel limit or header-only are loaded each time and never
// shared; releasing one deletes it instead of leaking it.
TEST_F(FrameCache, UncachedFramesAreDeletedByTheirRelease)
{
    trxtest::LogFileCapture log;
    TarvelFrameData* limited = openFrame(path.c_str(), "2,density;", 1000, false);
    TarvelFrameData* again = openFrame(path.c_str(), "2,density;", 1000, false);
    TarvelFrameData* header = openFrame(path.c_str(), "2,density;", -1, true);
    ASSERT_NE(limited, nullptr);
    ASSERT_NE(header, nullptr);
    EXPECT_NE(limited, again);
    EXPECT_EQ(imports(), 3);
    EXPECT_EQ(limited->refCount, 0);
    EXPECT_EQ(header->flags & 4, 4);
    EXPECT_EQ(libraryState().frameCache.count, 0);
    EXPECT_EQ(libraryState().unsharedFrames.count, 3);

    releaseSharedFrame(limited);
    deleteIUlv(again);
    releaseSharedFrame(header);
    EXPECT_EQ(libraryState().unsharedFrames.count, 0);
    EXPECT_EQ(log.text(), "");
}

TEST_F(FrameCache, NullAndUnknownPointersAreIgnored)
{
    TarvelFrameData* cached = openFrame(path.c_str(), "2,density;", -1, false);
    trxtest::LogFileCapture log;
    TarvelFrameData stranger;
    releaseSharedFrame(nullptr);
    releaseSharedFrame(&stranger);
    deleteIUlv(nullptr);
    deleteIUlv(&stranger);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(cached->refCount, 1);
    releaseSharedFrame(cached);
}

TEST_F(FrameCache, RegisterCountsAFrameAlreadyCached)
{
    auto* frame = new TarvelFrameData;
    EXPECT_EQ(registerSharedFrame(nullptr), nullptr);
    EXPECT_EQ(registerSharedFrame(frame), frame);
    EXPECT_EQ(registerSharedFrame(frame), frame);
    EXPECT_EQ(frame->refCount, 2);
    EXPECT_EQ(libraryState().frameCache.count, 1);
    releaseSharedFrame(frame);
    releaseSharedFrame(frame);
}

TEST_F(FrameCache, SdkEntriesOpenWithDefaultMappings)
{
    EXPECT_EQ(TarvelSDKGetVersionNumber(), 0x31200u);
    IUlv* frame = newIUlv(path.c_str());
    ASSERT_NE(frame, nullptr);
    // The plug-in listed "density": the default mapping is that one pair.
    EXPECT_STREQ(testPluginCalls(field3dModule())->lastMappings, "2,density;");
    EXPECT_EQ(openFrameWithDefaultMappings(path.c_str()), frame);
    deleteIUlv(frame);
    deleteIUlv(frame);
    EXPECT_EQ(newIUlv(nullptr), nullptr);
}

TEST(FrameDataArray, ReportsAndDeletesHeldFramesLastFirst)
{
    trxtest::LogFileCapture log;
    {
        TarvelFrame::FrameDataArray cache;
        for (const int number : {7, 9}) {
            auto* frame = new TarvelFrameData;
            frame->frameNumber = number;
            frame->refCount = number == 7 ? 1 : 3;
            cache.Append(frame);
        }
    }
    EXPECT_EQ(log.text(),
              "Tarvel cache file not released 9 ref:3\n"
              "Tarvel cache file not released 7 ref:1\n");
}

// At process exit the frames still cached are reported and deleted before
// the plug-in that filled them is unloaded.
TEST(FrameCacheExit, FramesGoBeforeThePluginModules)
{
    trxtest::TempFolder tmp;
    tmp.touch("a.f3d", "res 1 1 1\ngrid 2\n");
    const std::string path = tmp.file("a.f3d");
    EXPECT_EXIT(
        {
            // The log and the plug-in's report both append to standard error.
            setenv("TRX_TEST_PLUGIN_REPORT_UNLOAD", "/dev/stderr", 1);
            KUtils::logSettings() = KUtils::LogSettings{};
            std::snprintf(KUtils::logSettings().path, sizeof KUtils::logSettings().path,
                          "/dev/stderr");
            loadPlugins(1, testPluginFolder("full").c_str(), "test", 0);
            TarvelFrameData* frame = openFrame(path.c_str(), "2,x;", -1, false);
            frame->frameNumber = 12;
            openFrame(path.c_str(), "2,x;", -1, false);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "Tarvel cache file not released 12 ref:2\n(.|\n)*test plug-in unloaded");
}

// Opens and releases from 8 threads: the counts stay exact, and a frame held
// by this thread is the one every thread gets.
TEST_F(FrameCache, OpensAndReleasesFromEightThreads)
{
    const std::string other = file("b.f3d", "res 2 2 2\ngrid 2\n");
    TarvelFrameData* held = openFrame(path.c_str(), "2,density;", -1, false);
    ASSERT_NE(held, nullptr);

    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                TarvelFrameData* shared = openFrame(path.c_str(), "2,density;", -1, false);
                if (shared != held) ++wrong;
                TarvelFrameData* loaded = openFrame(other.c_str(), "2,density;", -1, false);
                TarvelFrameData* unshared =
                    openFrame(other.c_str(), "2,density;", (t + round) % 2 ? 8 : -1, true);
                if (!loaded || !unshared || loaded->getChannel(2)[0] != 2.0f) ++wrong;
                releaseSharedFrame(unshared);
                releaseSharedFrame(loaded);
                releaseSharedFrame(shared);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(held->refCount, 1);
    EXPECT_EQ(libraryState().frameCache.count, 1);
    releaseSharedFrame(held);
}

} // namespace
