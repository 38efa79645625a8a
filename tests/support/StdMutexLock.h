// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/StdMutexLock.h
/// @brief std::mutex behind the frame lock's enter and leave, for the
///        benchmarks that measure the lock against it.
#pragma once

#include <mutex>

namespace trxtest {

/// Not recursive: the benchmarks never enter it twice.
struct StdMutexLock {
    std::mutex mutex;

    void enter() { mutex.lock(); }
    void leave() { mutex.unlock(); }
};

} // namespace trxtest
