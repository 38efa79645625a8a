// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/ProgramTest.cpp
/// @brief The gridshift program run as a batch job runs it, in a process of
///        its own with a deadline: a full disk, and a source that is a named
///        pipe.
#include "tests/gridshift/ConverterRun.h"
#include "tests/gridshift/ProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Names = std::vector<std::string>;

const std::string kProgram = TRX_GRIDSHIFT_PROGRAM;

class GridshiftProgram : public trxtest::ConverterTest {};

// The disk fills while the second frame is written: that frame is reported
// and the program exits with 2, and its destination is not left behind half
// written for a batch job to take for done; the other frames convert.
TEST_F(GridshiftProgram, FullDiskLeavesNoPartialFile)
{
    const trxtest::UlvFrame small = trxtest::fixtureFrame(4, 3, 2, 0);
    const trxtest::UlvFrame large = trxtest::fixtureFrame(32, 32, 32, 1);
    writeFrame("a_0.ulv", small);
    writeFrame("a_1.ulv", large);
    writeFrame("a_2.ulv", small);
    const std::vector<std::string> args = {kProgram, "-silent", "-srcfile", at("a_#.ulv"), "-dstfile",
                                           at("b_#.vdb"), "-end", "2"};

    // Without a limit: how large the second frame's file is.
    const trxtest::ProgramResult unlimited = trxtest::runProgram(args, {});
    ASSERT_TRUE(unlimited.finished) << unlimited.output;
    ASSERT_EQ(unlimited.exitCode, 0) << unlimited.output;
    const uintmax_t largeSize = std::filesystem::file_size(at("b_1.vdb"));
    const uintmax_t smallSize = std::filesystem::file_size(at("b_0.vdb"));
    ASSERT_GT(largeSize, 2 * smallSize);
    for (const char* name : {"b_0.vdb", "b_1.vdb", "b_2.vdb"}) std::filesystem::remove(at(name));

    // Room for the small files, and for half of the large one.
    trxtest::ProgramLimits full;
    full.maxFileBytes = static_cast<int64_t>(std::max(largeSize / 2, smallSize));
    const trxtest::ProgramResult r = trxtest::runProgram(args, full);
    ASSERT_TRUE(r.finished) << r.output;
    EXPECT_EQ(r.output, "An error has been encountered while converting frame 2: Unable to write to destination file\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(trxtest::folderEntries(dir_.string()), (Names{"a_0.ulv", "a_1.ulv", "a_2.ulv", "b_0.vdb", "b_2.vdb"}));
}

// A named pipe as the source, with nothing writing to it, is not a cache
// file: the frame fails at once with the load-failure line, and the program
// finishes instead of waiting for a writer that never comes.
TEST_F(GridshiftProgram, NamedPipeSourceFailsPromptly)
{
    ASSERT_EQ(::mkfifo(at("x.ulv").c_str(), 0600), 0);
    trxtest::ProgramLimits limits;
    limits.seconds = 20.0;  // a prompt run takes well under a second
    const trxtest::ProgramResult r =
        trxtest::runProgram({kProgram, "-srcfile", at("x.ulv"), "-dstfile", at("y.vdb")}, limits);
    EXPECT_FALSE(r.timedOut) << "still waiting on the pipe after " << limits.seconds << " s: " << r.output;
    ASSERT_TRUE(r.finished) << r.output;
    EXPECT_EQ(r.output, "Converting " + at("x.ulv") + " to " + at("y.vdb") +
                            " | 0...An error has been encountered while converting frame 1: "
                            "Unable to load source cache \n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(at("y.vdb")));
}

} // namespace
