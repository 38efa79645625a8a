// SPDX-License-Identifier: Apache-2.0
/// @file tests/cache/LogFileCapture.h
/// @brief Points the product log at a temporary file for one test.
#pragma once

#include "core/Log.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace trxtest {

/// Sends logPrintf output to a fresh temporary file and restores the log
/// settings (and removes the file) when it goes.
class LogFileCapture {
public:
    LogFileCapture() : saved_(KUtils::logSettings())
    {
        char name[] = "/tmp/trx_cache_log_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
        KUtils::logSettings() = KUtils::LogSettings{};
        KUtils::boundedCopy(KUtils::logSettings().path, path_.c_str(),
                            static_cast<int>(sizeof KUtils::logSettings().path));
    }
    ~LogFileCapture()
    {
        KUtils::logSettings() = saved_;
        std::remove(path_.c_str());
    }
    LogFileCapture(const LogFileCapture&) = delete;
    LogFileCapture& operator=(const LogFileCapture&) = delete;

    /// Everything logged so far.
    std::string text() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    KUtils::LogSettings saved_;
    std::string path_;
};

} // namespace trxtest
