// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/FileSizeLimit.cpp
/// @brief setrlimit(RLIMIT_FSIZE) with SIGXFSZ ignored, undone afterwards.
#include "tests/gridshift/FileSizeLimit.h"

#include <gtest/gtest.h>

namespace trxtest {

ScopedFileSizeLimit::ScopedFileSizeLimit(uint64_t bytes)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // The previous disposition goes into savedSignal_ for the destructor; with SIGXFSZ ignored, a
    // write past the limit fails with EFBIG instead of ending the test process.
    EXPECT_EQ(::sigaction(SIGXFSZ, &ignore, &savedSignal_), 0);
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
    struct rlimit limited = saved_;
    // Only the soft limit changes; the hard limit keeps its saved value.
    limited.rlim_cur = static_cast<rlim_t>(bytes);
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
}

// The limit is restored before the signal's default action returns.
ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::sigaction(SIGXFSZ, &savedSignal_, nullptr);
}

} // namespace trxtest
