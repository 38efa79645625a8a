// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/ProgramFrame.h
/// @brief A cache frame for the tests that run the gridshift program, and
///        the size of the VDB file the program makes of it; the fixture of
///        the tests of where it writes one.
#pragma once

#include "tests/gridshift/ConverterRun.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UlvWriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace trxtest {

/// The frame in a folder of its own, which every user may read.
struct ProgramFrame {
    std::unique_ptr<TempFolder> folder;
    std::string source;         ///< the cache file
    int64_t completeSize = -1;  ///< of its complete VDB file; -1 when the conversion failed
};

/// Writes the frame and converts it once with the program (a test failure
/// when that fails).
ProgramFrame convertedProgramFrame(const UlvFrame& frame);

/// Tests of where the program writes one frame (fixtureFrame(32, 32, 32, 1),
/// converted once per suite): each in a folder that every user may reach,
/// with the umask 022.
class ProgramDestinationTest : public ConverterTest {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static ProgramFrame frame_;
    mode_t savedMask_ = 0;
};

} // namespace trxtest
