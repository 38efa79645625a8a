// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/EnumFilesTest.cpp
/// @brief Frame-file enumeration: which files reach OnFile, in which order,
///        the relaxed pass for cache sequences, and the file the base keeps.
#include "core/EnumFiles.h"
#include "core/FrameFileName.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace {

using trxtest::TempFolder;
using Report = std::pair<int, std::string>;

// Records every report and keeps nothing, as the channel-name collector does.
class Recorder : public TarvelEnum::EnumFiles {
public:
    // Checks how EnumFiles walks the files matching a frame pattern, where '####' takes the frame
    // number, and passes each one to OnFile with its frame. Names that fit the tag exactly come
    // first in frame order. For .ulv patterns, a relaxed pass then adds numbers written without
    // padding zeros. The base OnFile keeps in fileName and foundFrame the file closest to
    // requestedFrame, or only the exact frame while exactFrameOnly is set. Recorder logs every
    // report and returns the frame unchanged, so its reports show the traversal without the base
    // choosing a file.
    int OnFile(int frame, const char* name) override
    {
        reports.emplace_back(frame, name);
        return frame;
    }
    // Frame and full path of each OnFile call, in call order.
    std::vector<Report> reports;
};

TEST(EnumFiles, StartValues)
{
    TarvelEnum::EnumFiles e;
    EXPECT_STREQ(e.fileName.c_str(), "");
    EXPECT_EQ(e.foundFrame, INT_MIN);
    EXPECT_EQ(e.requestedFrame, INT_MIN);
    // Until a file is accepted, fileName is empty and both frames hold INT_MIN, meaning unset;
    // exact matching is on by default.
    EXPECT_EQ(e.exactFrameOnly, 1);
}

TEST(EnumFiles, ExactNamesFirstThenTheRelaxedPass)
{
    TempFolder dir;
    // Shuffled creation with seed 7 shows that reports do not follow directory order.
    dir.touchShuffled({"fire_0001.ulv", "fire_0002.ulv", "fire_3.ulv", "other.ulv"}, 7);
    const std::string pattern = dir.file("fire_####.ulv");
    Recorder r;
    EXPECT_TRUE(r.Enumerate(pattern.c_str(), -1));
    // fire_0001 and fire_0002 fit the four-digit tag. fire_3 comes only from the relaxed pass,
    // after them, and other.ulv matches neither pass.
    EXPECT_EQ(r.reports, (std::vector<Report>{{1, dir.file("fire_0001.ulv")},
                                              {2, dir.file("fire_0002.ulv")},
                                              {3, dir.file("fire_3.ulv")}}));
}

TEST(EnumFiles, RelaxedPassAloneForNumbersWithoutZeros)
{
    TempFolder dir;
    dir.touch("fire_3.ulv");
    dir.touch("fire_4.ulv");
    Recorder r;
    EXPECT_TRUE(r.Enumerate(dir.file("fire_####.ulv").c_str(), -1));
    EXPECT_EQ(r.reports, (std::vector<Report>{{3, dir.file("fire_3.ulv")},
                                              {4, dir.file("fire_4.ulv")}}));
}

TEST(EnumFiles, NoRelaxedPassForOtherExtensions)
{
    TempFolder dir;
    dir.touch("fire_3.f3d");
    dir.touch("fire_4.f3d");
    Recorder r;
    EXPECT_TRUE(r.Enumerate(dir.file("fire_####.f3d").c_str(), -1));
    // The relaxed pass is for .ulv only, so unpadded .f3d names give no reports, yet Enumerate
    // still returns true.
    EXPECT_TRUE(r.reports.empty());
}

TEST(EnumFiles, SameSortedReportsWhateverTheCreationOrder)
{
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) {
        char name[32];
        // (i*17) % 40 gives 30 distinct frames because 17 and 40 share no factor; i = 3 gives 51 %
        // 40 = 11, which names shot_0011.f3d.
        std::snprintf(name, sizeof name, "shot_%04d.f3d", (i * 17) % 40);
        names.emplace_back(name);
    }
    std::vector<Report> first;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        TempFolder dir;
        dir.touchShuffled(names, seed);
        Recorder r;
        ASSERT_TRUE(r.Enumerate(dir.file("shot_####.f3d").c_str(), 0));
        std::vector<Report> got;
        // The folder prefix differs for each temp folder, so only the part after it is compared
        // across seeds.
        for (const Report& rep : r.reports) got.emplace_back(rep.first, rep.second.substr(dir.path().size()));
        ASSERT_EQ(got.size(), 30u);
        // Frames strictly increase, so the reports are sorted and none repeats.
        for (size_t i = 1; i < got.size(); ++i) EXPECT_LT(got[i - 1].first, got[i].first);
        if (seed == 1) first = got;
        EXPECT_EQ(got, first) << "seed " << seed;
    }
}

TEST(EnumFiles, ModeZeroReportsEveryMatch)
{
    TempFolder dir;
    dir.touch("fire_0001.ulv");
    dir.touch("fire_3.ulv");
    dir.touch("fire_x.ulv");
    Recorder r;
    // The expected list holds the three reports twice in the same order, so in mode 0 each match
    // reaches OnFile two times.
    EXPECT_TRUE(r.Enumerate(dir.file("fire_####.ulv").c_str(), 0));
    // fire_x has no number: it is reported with INT_MAX.
    EXPECT_EQ(r.reports, (std::vector<Report>{{1, dir.file("fire_0001.ulv")},
                                              {3, dir.file("fire_3.ulv")},
                                              {INT_MAX, dir.file("fire_x.ulv")},
                                              {1, dir.file("fire_0001.ulv")},
                                              {3, dir.file("fire_3.ulv")},
                                              {INT_MAX, dir.file("fire_x.ulv")}}));
}

TEST(EnumFiles, OneMatchIsReportedWithTheRequestedFrame)
{
    TempFolder dir;
    dir.touch("fire_0009.ulv");
    Recorder r;
    r.requestedFrame = 4;
    // With a single match, the report carries requestedFrame, 4, and not the 9 written in the
    // name.
    EXPECT_TRUE(r.Enumerate(dir.file("fire_####.ulv").c_str(), -1));
    ASSERT_FALSE(r.reports.empty());
    EXPECT_EQ(r.reports[0], (Report{4, dir.file("fire_0009.ulv")}));
}

TEST(EnumFiles, RequestedFrameModeFindsTheFrameOrNothing)
{
    TempFolder dir;
    dir.touch("fire_0001.ulv");
    dir.touch("fire_0002.ulv");
    dir.touch("fire_5.ulv");

    TarvelEnum::EnumFiles e;
    e.requestedFrame = 2;
    // Mode 2 looks for requestedFrame: fire_0002 holds frame 2 and is kept.
    EXPECT_TRUE(e.Enumerate(dir.file("fire_####.ulv").c_str(), 2));
    EXPECT_EQ(e.fileName.c_str(), dir.file("fire_0002.ulv"));
    EXPECT_EQ(e.foundFrame, 2);

    TarvelEnum::EnumFiles missing;
    missing.requestedFrame = 8;
    // No file has frame 8, yet Enumerate returns true with fileName empty, so a true result does
    // not mean a file was found.
    EXPECT_TRUE(missing.Enumerate(dir.file("fire_####.ulv").c_str(), 2));
    EXPECT_STREQ(missing.fileName.c_str(), "");
}

TEST(EnumFiles, PatternWithoutTagReportsThePatternOnce)
{
    TempFolder dir;
    dir.touch("cache.ulv");
    Recorder r;
    const std::string path = dir.file("cache.ulv");
    EXPECT_TRUE(r.Enumerate(path.c_str(), -1));
    // A pattern without a tag is reported once, as written, with INT_MAX as its frame. fileName is
    // set even though Recorder never calls the base OnFile.
    EXPECT_EQ(r.reports, (std::vector<Report>{{INT_MAX, path}}));
    EXPECT_EQ(r.fileName.c_str(), path);

    Recorder none;
    // A missing plain file, a null pattern and a tag with no matching files all return false with
    // no reports.
    EXPECT_FALSE(none.Enumerate(dir.file("missing.ulv").c_str(), -1));
    EXPECT_TRUE(none.reports.empty());
    EXPECT_FALSE(none.Enumerate(nullptr, -1));
    EXPECT_FALSE(none.Enumerate(dir.file("missing_####.ulv").c_str(), -1));
}

TEST(EnumFiles, BaseKeepsTheClosestFrame)
{
    TempFolder dir;
    for (const char* name : {"f_0001.ulv", "f_0004.ulv", "f_0009.ulv"}) dir.touch(name);
    TarvelEnum::EnumFiles e;
    e.exactFrameOnly = 0;
    e.requestedFrame = 6;
    EXPECT_TRUE(e.Enumerate(dir.file("f_####.ulv").c_str(), 0));
    // A request for 6 against frames 1, 4 and 9 gives distances 5, 2 and 3, so frame 4 wins.
    EXPECT_EQ(e.foundFrame, 4);
    EXPECT_EQ(e.fileName.c_str(), dir.file("f_0004.ulv"));
}

TEST(EnumFilesOnFile, ExactFrameOnlyAndNoNumber)
{
    TarvelEnum::EnumFiles e;
    e.requestedFrame = 3;
    // OnFile returns the frame it was given. With exactFrameOnly set, INT_MAX and 2 are not kept,
    // since neither equals 3.
    EXPECT_EQ(e.OnFile(INT_MAX, "x"), INT_MAX);
    EXPECT_EQ(e.OnFile(2, "two"), 2);
    EXPECT_STREQ(e.fileName.c_str(), "");
    e.OnFile(3, "three");
    EXPECT_STREQ(e.fileName.c_str(), "three");
    e.OnFile(3, "again");  // the same frame keeps the first file
    EXPECT_STREQ(e.fileName.c_str(), "three");
}

TEST(EnumFilesOnFile, DistancesDoNotWrapAround)
{
    // The first file is 4e9 frames from the request; 32-bit distances would
    // wrap that to about 2.9e8 and refuse a file 2e9 frames away.
    TarvelEnum::EnumFiles e;
    e.exactFrameOnly = 0;
    e.requestedFrame = -2000000000;
    e.OnFile(2000000000, "far");
    EXPECT_STREQ(e.fileName.c_str(), "far");
    // A distance of 2e9 beats 4e9, so the nearer file replaces the far one.
    e.OnFile(0, "nearer");
    EXPECT_STREQ(e.fileName.c_str(), "nearer");
    EXPECT_EQ(e.foundFrame, 0);

    // Unset request: every distance is taken in full, the closest to INT_MIN wins.
    TarvelEnum::EnumFiles unset;
    unset.exactFrameOnly = 0;
    unset.OnFile(5, "five");
    // From INT_MIN, 5 is 2147483653 away and INT_MAX - 1 is 4294967294 away, so five stays.
    unset.OnFile(INT_MAX - 1, "high");
    EXPECT_STREQ(unset.fileName.c_str(), "five");
    unset.OnFile(-5, "minus");
    // -5 is 2147483643 away, closer than 5, so minus replaces five.
    EXPECT_STREQ(unset.fileName.c_str(), "minus");
}

} // namespace
