// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/VdbTestFiles.cpp
/// @brief Scratch folders and whole-file reads for the VDB export tests.
#include "tests/gridshift/VdbTestFiles.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace trxtest {

void ScratchDirTest::SetUp()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterized suite and test names contain '/', so replacing it keeps the name a single path
    // component, e.g. "P/Suite.Case/0" becomes "P_Suite_Case_0".
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    // The process id keeps parallel runs of the same test in different folders.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("vdbexport_" + std::to_string(::getpid()) + "_" + name);
    // Clears anything left under the same name, so each test starts with an empty folder.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
}

void ScratchDirTest::TearDown()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::filesystem::remove_all(dir_, ignored);
}

std::vector<char> readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open yields no characters, so the result is empty.
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // directory_iterator yields entries in no set order; sorting makes the results comparable.
    std::sort(names.begin(), names.end());
    return names;
}

void writeFileText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace trxtest
