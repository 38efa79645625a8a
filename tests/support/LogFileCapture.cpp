// SPDX-License-Identifier: Apache-2.0
#include "tests/support/LogFileCapture.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace trxtest {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

LogFileCapture::LogFileCapture() : saved_(KUtils::logSettings())
{
    // mkstemp replaces the six X's with a unique suffix and creates the file; only its name is
    // kept, so the descriptor is closed at once.
    char name[] = "/tmp/trx_log_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    // Defaults first, so that no prefix or echo from the saved settings carries into the capture.
    KUtils::logSettings() = KUtils::LogSettings{};
    KUtils::boundedCopy(KUtils::logSettings().path, path_.c_str(),
                        static_cast<int>(sizeof KUtils::logSettings().path));
}

LogFileCapture::~LogFileCapture()
{
    KUtils::logSettings() = saved_;
    std::remove(path_.c_str());
}

} // namespace trxtest
