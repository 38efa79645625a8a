// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/ConverterRun.h
/// @brief Runs the converter in-process on a fresh set of options and keeps
///        what it printed; writes the small cache frames it converts.
#pragma once

#include "tests/gridshift/VdbTestFiles.h"
#include "tests/support/UlvWriter.h"

#include <string>
#include <vector>

namespace trxtest {

/// What one run printed and returned.
struct ConverterResult {
    int exitCode = -1;
    std::string output;
};

/// Runs gridshift::runConverter with "gridshift" and args as its argument
/// list, the process-wide options first set back to their start values.
ConverterResult runConverterWith(const std::vector<std::string>& args);

/// The world-to-index transform of the fixture frames: voxels of 0.25 with
/// the grid's corner at world (-1, 2, 0.5).
Matrix12 fixtureTransform();

/// A frame of nx x ny x nz voxels with smoke, temperature, fuel, the
/// velocity trio and the colour trio, each a distinct smooth field that
/// depends on seed, and fixtureTransform().
UlvFrame fixtureFrame(int nx, int ny, int nz, int seed);

/// A scratch folder per test in which the converter runs.
class ConverterTest : public ScratchDirTest {
protected:
    /// Writes fixtureFrame(4, 3, 2, seed) (or frame) as the file name.
    void writeFrame(const std::string& name, int seed = 0);
    void writeFrame(const std::string& name, const UlvFrame& frame);
    /// Runs the converter with every argument that starts with "@/" taken
    /// as a name in the test's folder.
    ConverterResult run(const std::vector<std::string>& args) const;
    /// The path of a name in the test's folder.
    std::string at(const std::string& name) const { return path(name); }
};

} // namespace trxtest
