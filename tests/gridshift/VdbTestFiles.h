// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/VdbTestFiles.h
/// @brief A scratch folder per test and whole-file reads, for the VDB export
///        tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace trxtest {

/// Gives each test an empty folder of its own, removed afterwards.
class ScratchDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    /// A file name inside the test's folder.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

/// The file's bytes; empty when it cannot be read.
std::vector<char> readFileBytes(const std::string& path);

/// The names in a folder, sorted; hidden ones included.
std::vector<std::string> folderEntries(const std::string& folder);

/// Writes text as the whole file.
void writeFileText(const std::string& path, const std::string& text);

} // namespace trxtest
