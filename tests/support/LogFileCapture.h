// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/LogFileCapture.h
/// @brief Points the product log at a temporary file for one test.
#pragma once

#include "core/Log.h"

#include <string>

namespace trxtest {

/// The whole content of a file ("" when it cannot be read).
std::string readFile(const std::string& path);

/// Sends logPrintf output to a fresh temporary file, starting from the
/// default settings (no prefix, no echo), and restores the log settings and
/// removes the file when it goes.
class LogFileCapture {
public:
    LogFileCapture();
    ~LogFileCapture();
    LogFileCapture(const LogFileCapture&) = delete;
    LogFileCapture& operator=(const LogFileCapture&) = delete;

    /// Everything logged so far.
    std::string text() const { return readFile(path_); }
    const std::string& path() const { return path_; }

private:
    KUtils::LogSettings saved_;
    std::string path_;
};

} // namespace trxtest
