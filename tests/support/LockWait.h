// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/LockWait.h
/// @brief For tests of a writer that waits for a lock: a lock that the test
///        holds, and the wait's times for one test.
#pragma once

#include "platform/Descriptor.h"
#include "platform/FileLock.h"

#include <string>

namespace trxtest {

/// The kinds of whole-file lock that another program may hold.
enum class LockKind {
    Posix,  ///< fcntl(F_SETLK), as lockf takes it
    Flock,  ///< flock(2), as the flock command takes it
};

/// A read lock of `kind` on the whole file, which any user who may read it
/// can take, held by this process until release() or the end of the object.
class ReadLockHolder {
public:
    explicit ReadLockHolder(const std::string& path, LockKind kind = LockKind::Posix);

    /// Whether the lock was taken.
    bool locked() const { return locked_; }
    void release() { fd_.reset(); }

private:
    platform::Descriptor fd_;
    bool locked_ = false;
};

/// What a lock's holder does to the file before it lets the lock go.
enum class HolderChange {
    None,
    Replaced,  ///< renames another file ("holder's bytes") over its name
    Removed,   ///< removes both of its names
};

/// Makes `change` to the file `path`, whose other name is `second`; the
/// replacing file is made beside it first.
/// @return 0, or the error number of the call that failed.
int changeLockedFile(HolderChange change, const std::string& path, const std::string& second);

/// Sets the times of the lock wait (platform::setLockWaitTimes) for the
/// object's lifetime.
class ScopedLockWaitTimes {
public:
    explicit ScopedLockWaitTimes(const platform::LockWaitTimes& times);
    ~ScopedLockWaitTimes();
    ScopedLockWaitTimes(const ScopedLockWaitTimes&) = delete;
    ScopedLockWaitTimes& operator=(const ScopedLockWaitTimes&) = delete;

private:
    platform::LockWaitTimes saved_;
};

} // namespace trxtest
