// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/ProgramRun.h
/// @brief Runs a program in a child process with a deadline, so that a run
///        that blocks fails its test instead of stopping the test program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trxtest {

/// How a child process ended and what it printed.
struct ProgramResult {
    bool finished = false;  ///< it exited by itself before the deadline
    bool timedOut = false;  ///< it was killed at the deadline
    int exitCode = -1;      ///< its exit code when it exited, else -1
    std::string output;     ///< its standard output and error, interleaved
};

/// Limits of a child process.
struct ProgramLimits {
    double seconds = 60.0;         ///< killed when still running after this
    int64_t maxFileBytes = -1;     ///< file size limit (as a full disk), -1 none
};

/// Runs argv[0] with argv, standard input closed.
ProgramResult runProgram(const std::vector<std::string>& argv, const ProgramLimits& limits);

} // namespace trxtest
