// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileLock.h
/// @brief Whole-file advisory locks on an open stream, and flushing it to disk.
///
/// The locks belong to the stream's open file description: two streams of
/// one process that opened the file separately exclude each other like two
/// processes do, and closing the stream releases its locks. They are
/// advisory: they keep out only writers that lock too.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>

namespace platform {

/// Takes an open-file-description lock on the whole of `file` (shared, or
/// exclusive when `exclusive`), without waiting; no flock(2) lock.
/// @return false when another holder's lock conflicts, the stream is null or
///         has no descriptor, or an exclusive lock is asked of a stream not
///         open for writing.
bool tryLockWholeFile(FILE* file, bool exclusive);

/// How long a lock is waited for while another holder's conflicts.
struct LockWaitTimes {
    std::chrono::milliseconds notice{500};   ///< after this the waiter is told
    std::chrono::milliseconds limit{60000};  ///< after this the wait ends
};

/// The times of every LockWait.
LockWaitTimes lockWaitTimes();

/// Sets the times of every LockWait (tests shorten them); not
/// meant for use while a lock is waited for.
void setLockWaitTimes(const LockWaitTimes& times);

/// One wait for a writer's lock, which may be asked of several files in
/// turn (a name found to lead to another file once its lock was taken is
/// walked again): the waiter is told once, and the limit counts from the
/// first request, not from each file's.
///
/// The lock is of both kinds that other programs take on a whole file: an
/// open-file-description lock (fcntl, which also meets the POSIX locks of
/// lockf and F_SETLK) and a flock(2) lock, so that a program that uses
/// either waits for the holder, and the holder for it. They are taken in
/// one order, each without waiting: the fcntl lock, then the flock lock; a
/// flock lock that another holds releases the fcntl lock before the pause.
/// Two such waiters therefore never hold one kind each while waiting for
/// the other, nor does a waiter keep a program out that holds flock and
/// waits for fcntl. Both are released when the stream is closed.
class LockWait {
public:
    /// @param waiting when set, called once when the wait has lasted
    ///        lockWaitTimes().notice
    explicit LockWait(std::function<void()> waiting = {});

    /// Takes both locks on the whole of `file` (shared, or exclusive when
    /// `exclusive`), waiting while another holder's lock of either kind
    /// conflicts, until lockWaitTimes().limit after the first request. Both
    /// are asked for again after pauses that grow to 50 ms, so a holder
    /// that releases them is followed within that time.
    /// @return 0; ETIMEDOUT when a lock was still held by another at the
    ///         limit; EBADF for a null stream or one without a descriptor;
    ///         otherwise the system's refusal (EBADF: an exclusive lock on
    ///         a stream not open for writing; ENOLCK: no room for more
    ///         locks), and neither lock is held.
    int lock(FILE* file, bool exclusive);

    /// Whether the wait's limit has passed since the first request.
    bool over() const;

private:
    bool started_ = false;
    std::chrono::steady_clock::time_point start_;
    LockWaitTimes times_;
    std::function<void()> waiting_;
    bool told_;
};

/// Releases the open-file-description lock that `file` holds.
/// @return false when the stream is null or the system refuses.
bool unlockWholeFile(FILE* file);

/// Hands the file's written data to the storage device (after `fflush`).
/// @return false when the stream is null or the system refuses.
bool flushFileToDisk(FILE* file);

} // namespace platform
