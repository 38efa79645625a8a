// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/TempFolder.cpp
/// @brief Temporary folders for tests that list files.
#include "tests/support/TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace trxtest {

// mkdtemp replaces the trailing XXXXXX in place and creates the folder atomically, so two tests
// never share it; base must stay writable, hence data().
TempFolder::TempFolder()
{
    std::string base = std::filesystem::temp_directory_path().string() + "/trx-test-XXXXXX";
    if (!mkdtemp(base.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = base;
}

// The error_code overload keeps the destructor from throwing when removal fails.
TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::file(const std::string& name) const { return path_ + "/" + name; }

void TempFolder::touch(const std::string& name, const std::string& content) const
{
    std::FILE* f = std::fopen(file(name).c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + name);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

void TempFolder::makeFolder(const std::string& name) const
{
    if (mkdir(file(name).c_str(), 0755) != 0) throw std::runtime_error("cannot make " + name);
}

// names is taken by value, so the shuffle leaves the caller's list untouched.
void TempFolder::touchShuffled(std::vector<std::string> names, unsigned seed) const
{
    std::mt19937 random(seed);
    std::shuffle(names.begin(), names.end(), random);
    for (const std::string& name : names) touch(name);
}

// As a function-local static, it is built once on first call, even with concurrent callers, and
// destroyed at normal process exit, which removes the folder.
const TempFolder& processTempFolder()
{
    static const TempFolder folder;
    return folder;
}

} // namespace trxtest
