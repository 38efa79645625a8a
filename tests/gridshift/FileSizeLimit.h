// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/FileSizeLimit.h
/// @brief Writes that the system refuses past a size, as on a full disk.
///
/// The process's file size limit makes every write that would take a
/// regular file past it fail (EFBIG) after the bytes below it were written:
/// the same partial write and error that a disk running full gives, without
/// a small file system to fill.
#pragma once

#include <cstdint>
#include <sys/resource.h>
#include <csignal>

namespace trxtest {

/// Limits the size of the files this process writes for the object's
/// lifetime; the signal that the limit raises is ignored meanwhile, so the
/// write fails instead of ending the process.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(uint64_t bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    struct rlimit saved_;
    struct sigaction savedSignal_;
};

} // namespace trxtest
