// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/ProgramFrame.cpp
/// @brief The frame written and converted once by the program.
#include "tests/gridshift/ProgramFrame.h"

#include "tests/gridshift/ProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace trxtest {

ProgramFrame convertedProgramFrame(const UlvFrame& frame)
{
    ProgramFrame converted;
    converted.folder = std::make_unique<TempFolder>();
    // Set explicitly, whatever the umask: 0755 here and 0644 on the source.
    EXPECT_EQ(::chmod(converted.folder->path().c_str(), 0755), 0);
    converted.source = converted.folder->file("frame.ulv");
    if (!writeUlvFile(converted.source, frame)) {
        ADD_FAILURE() << "cannot write " << converted.source;
        // completeSize stays -1 here, which SetUp's ASSERT_GT turns into a failure of each test of
        // the suite.
        return converted;
    }
    EXPECT_EQ(::chmod(converted.source.c_str(), 0644), 0);
    const std::string complete = converted.folder->file("complete.vdb");
    const ProgramResult r =
        runProgram({TRX_GRIDSHIFT_PROGRAM, "-silent", "-srcfile", converted.source, "-dstfile", complete}, {});
    if (r.exitCode != 0) {
        ADD_FAILURE() << "the frame does not convert: " << r.output;
        return converted;
    }
    // Only the size is kept; complete.vdb stays in the folder until frame_ is reset.
    converted.completeSize = static_cast<int64_t>(std::filesystem::file_size(complete));
    return converted;
}

// Shared by every test of the suite. TearDownTestSuite resets it, which deletes the TempFolder
// that its unique_ptr owns.
ProgramFrame ProgramDestinationTest::frame_;

void ProgramDestinationTest::SetUpTestSuite() { frame_ = convertedProgramFrame(fixtureFrame(32, 32, 32, 1)); }

void ProgramDestinationTest::TearDownTestSuite() { frame_ = {}; }

void ProgramDestinationTest::SetUp()
{
    ConverterTest::SetUp();
    ASSERT_GT(frame_.completeSize, 0);
    ::chmod(dir_.c_str(), 0755);
    // umask returns the previous mask, which TearDown restores before the base TearDown. With 022,
    // a file created with 0666 gets 0644.
    savedMask_ = ::umask(022);
}

void ProgramDestinationTest::TearDown()
{
    ::umask(savedMask_);
    ConverterTest::TearDown();
}

} // namespace trxtest
