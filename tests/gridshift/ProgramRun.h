// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/ProgramRun.h
/// @brief Runs a program in a child process with a deadline, so that a run
///        that blocks fails its test instead of stopping the test program.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace trxtest {

/// How a child process ended and what it printed.
struct ProgramResult {
    bool finished = false;  ///< it exited by itself before the deadline
    bool timedOut = false;  ///< it was killed at the deadline
    int exitCode = -1;      ///< its exit code when it exited, else -1
    int signal = 0;         ///< the signal that ended it before the deadline, else 0
    std::string output;     ///< its standard output and error, interleaved
};

/// Limits of a child process.
struct ProgramLimits {
    double seconds = 60.0;         ///< killed when still running after this
    int64_t maxFileBytes = -1;     ///< file size limit (as a full disk), -1 none;
                                   ///< SIGXFSZ is left at its default action
    int64_t user = -1;             ///< user and group id it runs as, with no
                                   ///< other groups (this process is root);
                                   ///< -1: this process's
    std::string bindFrom;          ///< a file bound over bindOnto in a mount
    std::string bindOnto;          ///< namespace of the child's own (root);
                                   ///< where the system refuses, the child
                                   ///< exits with kMountRefused
};

/// The exit code of a child whose bind mount the system refused.
constexpr int kMountRefused = 125;

/// A child process that runs, until finishProgram.
struct StartedProgram {
    int pid = -1;       ///< -1 when it could not be started
    int outputFd = -1;  ///< the read end of its output
    std::chrono::steady_clock::time_point deadline;
};

/// Starts argv[0] with argv, standard input closed; every signal takes its
/// default action in it, none is blocked, and it dumps no core.
StartedProgram startProgram(const std::vector<std::string>& argv, const ProgramLimits& limits);

/// Collects the program's output until it ends (killed at its deadline)
/// and waits for it.
ProgramResult finishProgram(StartedProgram& program);

/// Whether `program` can be started as the user and group id `user` (this
/// process is root): a build inside a folder closed to other users (a clone
/// in a private temporary folder) cannot be.
bool programStartsAs(const std::string& program, int64_t user);

/// startProgram, then finishProgram.
ProgramResult runProgram(const std::vector<std::string>& argv, const ProgramLimits& limits);

} // namespace trxtest
