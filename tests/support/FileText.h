// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/FileText.h
/// @brief Whole-file reads and writes and existence checks for file tests.
#pragma once

#include <string>

namespace trxtest {

/// The whole content of the file at path; "(missing)" when it cannot be opened.
std::string readFileText(const std::string& path);

/// Creates or replaces the file at path with content; false when it cannot.
bool writeFileText(const std::string& path, const std::string& content);

/// True when path names anything (a link is not followed).
bool pathExists(const std::string& path);

} // namespace trxtest
