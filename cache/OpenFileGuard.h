// SPDX-License-Identifier: Apache-2.0
/// @file cache/OpenFileGuard.h
/// @brief Ownership of a file being read: closed, and its registry entry
///        removed, on every path out of the reader.
#pragma once

#include <cstdio>

namespace TarvelFrame {

/// Owns an open stream and, once `acquire` succeeded, its entry in the
/// open-file registry and its lock. The destructor closes whatever is still
/// held, so an exception or an early return cannot leave the file open or
/// the path registered.
class OpenFileGuard {
public:
    /// Takes ownership of `file` (may be null); `path` is the registry key
    /// and must outlive the guard.
    OpenFileGuard(FILE* file, const char* path);
    ~OpenFileGuard();
    OpenFileGuard(const OpenFileGuard&) = delete;
    OpenFileGuard& operator=(const OpenFileGuard&) = delete;

    /// `registerOpenFile(path, file, exclusive)`.
    /// @return false when the path stayed registered or the lock failed (the
    ///         file stays owned and is closed by `close` or the destructor).
    /// @throw what the registry throws when it cannot allocate; nothing is
    ///        registered then and the guard still owns the file.
    bool acquire(bool exclusive);

    /// Closes now: `closeOpenFile(written, ...)` when acquired, otherwise a
    /// plain close. Later calls do nothing and return true.
    /// @return false when a step of the close failed.
    bool close(bool written);

    FILE* file() const { return file_; }
    bool isAcquired() const { return acquired_; }

private:
    FILE* file_;
    const char* path_;
    bool acquired_ = false;
};

} // namespace TarvelFrame
