// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/ConverterTest.cpp
/// @brief What the converter prints and returns, line by line: frame ranges,
///        single-file mode, silence, failing frames, bad numbers and missing
///        patterns.
#include "tests/gridshift/ConverterRun.h"

#include "cache/TarvelFrameData.h"
#include "tests/support/FailingNew.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using trxtest::ConverterResult;
using trxtest::ConverterTest;

constexpr char kBannerAndHelp[] =
    "Cache conversion tool (Tarvel SDK version 0x31200)\n"
    "-help :           Shows the help screen\n"
    "-credits :        Shows copyright notices for the gridshift and used libraries.\n"
    "-srcfile :        Input file(s) name or pattern. Use '##...#' as a frame number.\n"
    "-dstfile :        Output file(s) name or pattern. Use '##...#' as a frame number.\n"
    "-start/end :      Export range (inclusive) \n"
    "-silent :         Hide progress \n"
    "Example command line: \n"
    "gridshift -srcfile ND2_TarvelFire001_####.ulv -dstfile outFile_####.vdb -start 0 -end 10\n";

constexpr char kPatternsMissing[] =
    "Source and destination files have not been set. Use \"-srcfile\" and \"-dstfile\" arguments\n";

std::string converted(const std::string& from, const std::string& to, int k, int n)
{
    return "Converting " + from + " to " + to + " | 0......50......100 | " + std::to_string(k) + "/" +
           std::to_string(n) + "\n";
}

std::string frameError(int k, const std::string& what)
{
    return "An error has been encountered while converting frame " + std::to_string(k) + ": " + what + "\n";
}

const std::string kLoadFailed = "Unable to load source cache ";
const std::string kChannelFailed = "Unable to expand a source channel";
const std::string kWriteFailed = "Unable to write to destination file";

// Frames 0 to 2 of a pattern: three passes, names filled per frame, counters
// k/3, one file each.
TEST_F(ConverterTest, ConvertsEachFrameOfTheRange)
{
    for (int f = 0; f < 3; ++f) writeFrame("a_000" + std::to_string(f) + ".ulv", f);
    const ConverterResult r = run({"-srcfile", "@/a_####.ulv", "-dstfile", "@/b_####.vdb", "-end", "2"});
    std::string expected;
    for (int f = 0; f < 3; ++f) {
        const std::string n = "000" + std::to_string(f);
        expected += converted(at("a_" + n + ".ulv"), at("b_" + n + ".vdb"), f + 1, 3);
    }
    EXPECT_EQ(r.output, expected);
    EXPECT_EQ(r.exitCode, 0);
    for (int f = 0; f < 3; ++f) EXPECT_TRUE(std::filesystem::exists(at("b_000" + std::to_string(f) + ".vdb"))) << f;
}

// The counters count from the start frame; a later option overrides an
// earlier one, and "-help" in the middle is printed where it stands.
TEST_F(ConverterTest, CountsFromTheStartFrameAndPrintsHelpInPlace)
{
    writeFrame("a_07.ulv", 7);
    writeFrame("a_08.ulv", 8);
    const ConverterResult r = run({"-start", "3", "-srcfile", "@/nothing_##.ulv", "-help", "-srcfile",
                                   "@/a_##.ulv", "-dstfile", "@/b_##.vdb", "-start", "7", "-end", "8"});
    EXPECT_EQ(r.output, kBannerAndHelp + converted(at("a_07.ulv"), at("b_07.vdb"), 1, 2) +
                            converted(at("a_08.ulv"), at("b_08.vdb"), 2, 2));
    EXPECT_EQ(r.exitCode, 0);
}

// Without "-end" (or with -1) both names are used as they stand, tags and
// all, in one pass counted 1/1.
TEST_F(ConverterTest, SingleFileModeConvertsTheNamesAsTheyStand)
{
    writeFrame("a_####.ulv");
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"-end", "-1"}}) {
        SCOPED_TRACE(extra.empty() ? "no -end" : "-end -1");
        std::vector<std::string> args = {"-srcfile", "@/a_####.ulv", "-dstfile", "@/b_####.vdb"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ConverterResult r = run(args);
        EXPECT_EQ(r.output, converted(at("a_####.ulv"), at("b_####.vdb"), 1, 1));
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(std::filesystem::exists(at("b_####.vdb")));
        EXPECT_FALSE(std::filesystem::exists(at("b_0000.vdb")));
    }
}

// A start below 0 in single-file mode converts the same files once per frame
// number below 0; a start above 0 converts them once.
TEST_F(ConverterTest, SingleFileModePassesFollowTheStart)
{
    writeFrame("a.ulv");
    const std::string pass1 = converted(at("a.ulv"), at("b.vdb"), 1, 3);
    ConverterResult r = run({"-srcfile", "@/a.ulv", "-dstfile", "@/b.vdb", "-start", "-3"});
    EXPECT_EQ(r.output, converted(at("a.ulv"), at("b.vdb"), 1, 3) + converted(at("a.ulv"), at("b.vdb"), 2, 3) +
                            converted(at("a.ulv"), at("b.vdb"), 3, 3));
    EXPECT_EQ(r.exitCode, 0);

    r = run({"-srcfile", "@/a.ulv", "-dstfile", "@/b.vdb", "-start", "5"});
    EXPECT_EQ(r.output, converted(at("a.ulv"), at("b.vdb"), 1, 1));
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(ConverterTest, EmptyRangeRunsNoPass)
{
    writeFrame("a_0003.ulv");
    const ConverterResult r = run({"-srcfile", "@/a_####.ulv", "-dstfile", "@/b_####.vdb", "-start", "5", "-end", "3"});
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(at("b_0003.vdb")));
}

// "-silent" hides progress but not errors: a good run prints nothing.
TEST_F(ConverterTest, SilentPrintsOnlyErrors)
{
    writeFrame("a_0000.ulv", 0);
    writeFrame("a_0002.ulv", 2);
    ConverterResult r = run({"-silent", "-srcfile", "@/a_####.ulv", "-dstfile", "@/b_####.vdb", "-end", "0"});
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.exitCode, 0);

    r = run({"-srcfile", "@/a_####.ulv", "-dstfile", "@/b_####.vdb", "-end", "2", "-silent"});
    EXPECT_EQ(r.output, frameError(2, kLoadFailed));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(std::filesystem::exists(at("b_0002.vdb")));
}

// A missing frame fails only its own pass; the error continues the progress
// text on its line, the next frames convert, and the run exits with 2.
TEST_F(ConverterTest, MissingSourceFrameFailsOnlyThatPass)
{
    writeFrame("a_0000.ulv", 0);
    writeFrame("a_0002.ulv", 2);
    const ConverterResult r = run({"-srcfile", "@/a_####.ulv", "-dstfile", "@/b_####.vdb", "-end", "2"});
    EXPECT_EQ(r.output, converted(at("a_0000.ulv"), at("b_0000.vdb"), 1, 3) + "Converting " + at("a_0001.ulv") +
                            " to " + at("b_0001.vdb") + " | 0..." + frameError(2, kLoadFailed) +
                            converted(at("a_0002.ulv"), at("b_0002.vdb"), 3, 3));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(at("b_0001.vdb")));
    EXPECT_TRUE(std::filesystem::exists(at("b_0002.vdb")));
}

// A source that opens but whose channel does not decode, and a destination
// that cannot be written: the export's two statuses, each with its line.
TEST_F(ConverterTest, ExportFailuresPrintTheirLines)
{
    trxtest::UlvFrame broken = trxtest::fixtureFrame(4, 3, 2, 0);
    broken.grids[0].form = trxtest::GridForm::Stored;
    broken.grids[0].stored = trxtest::Bytes(16, 0xff);
    writeFrame("broken.ulv", broken);
    ConverterResult r = run({"-srcfile", "@/broken.ulv", "-dstfile", "@/out.vdb"});
    EXPECT_EQ(r.output, "Converting " + at("broken.ulv") + " to " + at("out.vdb") + " | 0......50..." +
                            frameError(1, kChannelFailed));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(at("out.vdb")));

    writeFrame("good.ulv");
    r = run({"-srcfile", "@/good.ulv", "-dstfile", "@/no/such/folder/out.vdb", "-silent"});
    EXPECT_EQ(r.output, frameError(1, kWriteFailed));
    EXPECT_EQ(r.exitCode, 2);
}

// A frame transform without an inverse (singular or not finite), or one
// whose inverse OpenVDB refuses, fails its frame with the write-failure line
// and no file; the loop goes on.
TEST_F(ConverterTest, UnusableTransformFailsThatFrameWithoutAFile)
{
    const trxtest::Matrix12 transforms[] = {
        {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},                                       // singular
        {1, 0, 0, 0, 1, 0, 0, 0, 1, std::numeric_limits<float>::infinity(), 0, 0},  // not finite
        {1e6f, 0, 0, 0, 1e6f, 0, 0, 0, 1e6f, 0, 0, 0},  // voxels of 1e-6: OpenVDB's own error
    };
    writeFrame("a_0000.ulv", 0);
    for (int i = 0; i < 3; ++i) {
        trxtest::UlvFrame frame = trxtest::fixtureFrame(4, 3, 2, i + 1);
        frame.transform = transforms[i];
        writeFrame("a_000" + std::to_string(i + 1) + ".ulv", frame);
    }
    writeFrame("a_0004.ulv", 4);
    const ConverterResult r = run({"-srcfile", "@/a_####.ulv", "-dstfile", "@/b_####.vdb", "-end", "4"});
    std::string expected = converted(at("a_0000.ulv"), at("b_0000.vdb"), 1, 5);
    for (int i = 1; i <= 3; ++i) {
        const std::string n = "000" + std::to_string(i);
        expected += "Converting " + at("a_" + n + ".ulv") + " to " + at("b_" + n + ".vdb") + " | 0......50..." +
                    frameError(i + 1, kWriteFailed);
    }
    expected += converted(at("a_0004.ulv"), at("b_0004.vdb"), 5, 5);
    EXPECT_EQ(r.output, expected);
    EXPECT_EQ(r.exitCode, 2);
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(std::filesystem::exists(at("b_000" + std::to_string(i) + ".vdb"))) << i;
}

// Memory that runs out while a frame is opened (here: its frame object)
// fails that frame with the write-failure line; the loop goes on.
TEST_F(ConverterTest, AllocationFailureOpeningAFrameFailsOnlyThatFrame)
{
    if (!trxtest::failingNewAvailable()) GTEST_SKIP() << "this run-time owns operator new";
    for (int f = 0; f < 3; ++f) writeFrame("a_000" + std::to_string(f) + ".ulv", f);
    ConverterResult r;
    {
        const trxtest::ScopedFailingNew failing(sizeof(TarvelFrameData), 1);
        r = run({"-srcfile", "@/a_####.ulv", "-dstfile", "@/b_####.vdb", "-end", "2"});
        EXPECT_EQ(trxtest::matchingNewCount(), 3);
    }
    EXPECT_EQ(r.output, converted(at("a_0000.ulv"), at("b_0000.vdb"), 1, 3) + "Converting " + at("a_0001.ulv") +
                            " to " + at("b_0001.vdb") + " | 0..." + frameError(2, kWriteFailed) +
                            converted(at("a_0002.ulv"), at("b_0002.vdb"), 3, 3));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(at("b_0001.vdb")));
}

struct BadNumberCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const BadNumberCase& c, std::ostream* os) { *os << c.name; }

class ConverterBadNumber : public ConverterTest, public ::testing::WithParamInterface<BadNumberCase> {};

// A "-start" or "-end" without a number stops the run at once with its
// message and exit code 1: nothing after it is read or converted.
TEST_P(ConverterBadNumber, StopsWithItsMessageAndExitCodeOne)
{
    writeFrame("a_0000.ulv");
    std::vector<std::string> args = {"-srcfile", "@/a_####.ulv", "-dstfile", "@/b_####.vdb"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const ConverterResult r = run(args);
    EXPECT_EQ(r.output, GetParam().message);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(at("b_0000.vdb")));
}

constexpr char kStartMessage[] = "A number expected after -start.\n";
constexpr char kEndMessage[] = "A number expected after -end.\n";

const BadNumberCase kBadNumberCases[] = {
    {"StartLast", {"-start"}, kStartMessage},
    {"StartLetters", {"-start", "abc", "-help"}, kStartMessage},
    {"StartEmpty", {"-start", "", "-end", "0"}, kStartMessage},
    {"StartBlank", {"-start", "  ", "-end", "0"}, kStartMessage},
    {"StartSignOnly", {"-start", "-", "-end", "0"}, kStartMessage},
    {"StartBeyond32Bits", {"-start", "2147483648", "-end", "0"}, kStartMessage},
    {"EndLetters", {"-end", "x1", "-help"}, kEndMessage},
    {"EndLast", {"-start", "0", "-end"}, kEndMessage},
    {"EndBelow32Bits", {"-end", "-2147483649"}, kEndMessage},
};

INSTANTIATE_TEST_SUITE_P(Arguments, ConverterBadNumber, ::testing::ValuesIn(kBadNumberCases),
                         [](const ::testing::TestParamInfo<BadNumberCase>& info) { return info.param.name; });

// Numbers are read as "%d" reads them: leading blanks and a sign, the digits
// that follow, anything after them ignored.
TEST_F(ConverterTest, ReadsTheLeadingNumberOfAnArgument)
{
    writeFrame("a_0012.ulv");
    const ConverterResult r =
        run({"-srcfile", "@/a_####.ulv", "-dstfile", "@/b_####.vdb", "-start", " +12abc", "-end", "12.9"});
    EXPECT_EQ(r.output, converted(at("a_0012.ulv"), at("b_0012.vdb"), 1, 1));
    EXPECT_EQ(r.exitCode, 0);
}

// No argument, "-help" or "-credits" alone: texts, the missing-pattern line,
// no pass, exit code 0.
TEST_F(ConverterTest, HelpAloneExitsWithZero)
{
    ConverterResult r = run({});
    EXPECT_EQ(r.output, std::string(kBannerAndHelp) + kPatternsMissing);
    EXPECT_EQ(r.exitCode, 0);

    r = run({"-help"});
    EXPECT_EQ(r.output, std::string(kBannerAndHelp) + kPatternsMissing);
    EXPECT_EQ(r.exitCode, 0);

    r = run({"-credits"});
    EXPECT_NE(r.output.find("OpenVDB"), std::string::npos);
    EXPECT_NE(r.output.find("zlib"), std::string::npos);
    EXPECT_EQ(r.output.substr(r.output.size() - sizeof(kPatternsMissing) + 1), kPatternsMissing);
    EXPECT_EQ(r.exitCode, 0);

    // Options are matched exactly: capitals are not options.
    r = run({"-HELP", "-SRCFILE", "x"});
    EXPECT_EQ(r.output, kPatternsMissing);
    EXPECT_EQ(r.exitCode, 0);
}

// Only one pattern: the missing-pattern line, the range still runs with the
// other name empty, and the run exits with 2 even when no pass runs.
TEST_F(ConverterTest, OnePatternAloneIsReportedAndFails)
{
    writeFrame("a_0000.ulv");
    writeFrame("a_0001.ulv");
    ConverterResult r = run({"-srcfile", "@/a_####.ulv"});
    EXPECT_EQ(r.output, kPatternsMissing);
    EXPECT_EQ(r.exitCode, 2);

    r = run({"-srcfile", "@/a_####.ulv", "-end", "1"});
    EXPECT_EQ(r.output, kPatternsMissing + ("Converting " + at("a_0000.ulv") + " to  | 0......50..." +
                                            frameError(1, kWriteFailed)) +
                            ("Converting " + at("a_0001.ulv") + " to  | 0......50..." + frameError(2, kWriteFailed)));
    EXPECT_EQ(r.exitCode, 2);

    r = run({"-dstfile", "@/b_####.vdb", "-silent"});
    EXPECT_EQ(r.output, kPatternsMissing);
    EXPECT_EQ(r.exitCode, 2);
}

// "-srcfile" as the last entry: both patterns seen, the source name empty.
TEST_F(ConverterTest, SourceOptionLastGivesAnEmptyName)
{
    const ConverterResult r = run({"-dstfile", "@/b.vdb", "-srcfile"});
    EXPECT_EQ(r.output, "Converting  to " + at("b.vdb") + " | 0..." + frameError(1, kLoadFailed));
    EXPECT_EQ(r.exitCode, 2);
}

} // namespace
