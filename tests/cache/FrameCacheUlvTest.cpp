// SPDX-License-Identifier: Apache-2.0
/// @file tests/cache/FrameCacheUlvTest.cpp
/// @brief Cache files opened through the frame cache: loading, sharing,
///        header-only opens and opens from several threads.
#include "cache/FrameCache.h"
#include "cache/LibraryState.h"
#include "cache/SdkEntries.h"
#include "cache/TarvelFrameData.h"
#include "cacheio/ChannelMapping.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UlvWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

class FrameCacheUlv : public ::testing::Test {
protected:
    void SetUp() override { path = write("a_0005.ulv", 5); }
    void TearDown() override
    {
        EXPECT_EQ(libraryState().frameCache.count, 0) << "a test left frames cached";
        EXPECT_EQ(libraryState().unsharedFrames.count, 0);
    }

    // An n x n x n cache file of frame `number` with smoke values 0, 1, 2, ...
    std::string write(const char* name, int number, int n = 2)
    {
        trxtest::UlvFrame ulv;
        ulv.frameNumber = number;
        ulv.writeGrid = true;
        ulv.nx = ulv.ny = ulv.nz = n;
        trxtest::UlvGridChannel smoke;
        smoke.channel = 2;
        smoke.form = trxtest::GridForm::Raw;
        for (int i = 0; i < n * n * n; ++i) smoke.values.push_back(static_cast<float>(i));
        ulv.grids.push_back(smoke);
        const std::string file = tmp.file(name);
        EXPECT_TRUE(trxtest::writeUlvFile(file, ulv));
        return file;
    }

    trxtest::TempFolder tmp;
    std::string path;
};

TEST_F(FrameCacheUlv, OpensAndSharesCacheFile)
{
    IUlv* frame = newIUlv(path.c_str());
    ASSERT_NE(frame, nullptr);
    auto* data = static_cast<TarvelFrameData*>(frame);
    EXPECT_EQ(data->frameNumber, 5);
    EXPECT_TRUE(data->mappingText.equals(CacheIO::makeDefaultMappingString().c_str()));
    ASSERT_NE(frame->getChannel(2), nullptr);
    EXPECT_EQ(frame->getChannel(2)[7], 7.0f);
    EXPECT_EQ(newIUlv(path.c_str()), frame);
    EXPECT_EQ(data->refCount, 2);
    deleteIUlv(frame);
    deleteIUlv(frame);
}

// A cache file replaced as tools that write safely do (a new file beside it,
// renamed over it) while its frame is held, with the same modification time
// to the nanosecond: the next open reads the new file.
TEST_F(FrameCacheUlv, FileReplacedByRenameWithTheSameTimeIsLoadedAgain)
{
    const timespec when[2] = {{1700000000, 250}, {1700000000, 250}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), when, 0), 0);
    IUlv* held = newIUlv(path.c_str());
    ASSERT_NE(held, nullptr);

    const std::string next = write("a_0005.ulv.new", 6, 3);
    ASSERT_EQ(utimensat(AT_FDCWD, next.c_str(), when, 0), 0);
    ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
    IUlv* frame = newIUlv(path.c_str());
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(frame, held);
    EXPECT_EQ(static_cast<TarvelFrameData*>(frame)->frameNumber, 6);
    EXPECT_EQ(static_cast<TarvelFrameData*>(held)->frameNumber, 5);
    EXPECT_EQ(newIUlv(path.c_str()), frame);
    for (IUlv* f : {held, frame, frame}) deleteIUlv(f);
}

TEST_F(FrameCacheUlv, ExtensionInCapitalsLoadsAsCacheFile)
{
    const std::string upper = write("B.ULV", 8);
    TarvelFrameData* frame = openFrame(upper.c_str(), "", -1, false);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frameNumber, 8);
    releaseSharedFrame(frame);
}

TEST_F(FrameCacheUlv, HeaderOnlyOpenIsNotCached)
{
    TarvelFrameData* header = openFrame(path.c_str(), "", -1, true);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->flags & 4, 4);
    EXPECT_EQ(header->frameNumber, 5);
    EXPECT_EQ(header->refCount, 0);
    TarvelFrameData* again = openFrame(path.c_str(), "", -1, true);
    EXPECT_NE(again, header);
    EXPECT_EQ(libraryState().frameCache.count, 0);
    releaseSharedFrame(header);
    releaseSharedFrame(again);
}

TEST_F(FrameCacheUlv, BrokenOrMissingFileGivesNull)
{
    tmp.touch("broken.ulv", "ULVO not a cache file");
    EXPECT_EQ(openFrame(tmp.file("broken.ulv").c_str(), "", -1, false), nullptr);
    EXPECT_EQ(openFrame(tmp.file("missing.ulv").c_str(), "", -1, false), nullptr);
    EXPECT_EQ(libraryState().frameCache.count, 0);
}

// Eight threads open and release two cache files, shared and header-only,
// each passing a path text of its own.
TEST_F(FrameCacheUlv, OpensAndReleasesFromEightThreads)
{
    const std::string other = write("b_0006.ulv", 6);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const std::string mine = t % 2 ? path : other;
            const float last = 7.0f;
            for (int round = 0; round < 20; ++round) {
                TarvelFrameData* shared = openFrame(mine.c_str(), "", -1, false);
                TarvelFrameData* header = openFrame(mine.c_str(), "", -1, true);
                if (!shared || !header || shared->getChannel(2)[7] != last) ++wrong;
                releaseSharedFrame(header);
                releaseSharedFrame(shared);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
