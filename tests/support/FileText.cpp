// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/FileText.cpp
/// @brief Whole-file reads and writes and existence checks for file tests.
#include "tests/support/FileText.h"

#include <sys/stat.h>

#include <cstdio>

namespace trxtest {

std::string readFileText(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened gives this text in place of content, which a test's comparison
    // then shows.
    if (f == nullptr) return "(missing)";
    std::string text;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

bool writeFileText(const std::string& path, const std::string& content)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // fclose runs even after a short write, and both must succeed, since buffered bytes reach the
    // file only when it is closed.
    return std::fclose(f) == 0 && written;
}

bool pathExists(const std::string& path)
{
    struct stat st;
    // lstat looks at the name itself, so a link whose target is gone still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace trxtest
