// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileLock.h
/// @brief Whole-file advisory locks on an open stream, and flushing it to disk.
///
/// The locks belong to the stream's open file description: two streams of
/// one process that opened the file separately exclude each other like two
/// processes do, and closing the stream releases its lock. They are advisory:
/// they keep out only writers that lock too.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>

namespace platform {

/// Takes a lock on the whole of `file` (shared, or exclusive when
/// `exclusive`), without waiting.
/// @return false when another holder's lock conflicts, the stream is null or
///         has no descriptor, or an exclusive lock is asked of a stream not
///         open for writing.
bool tryLockWholeFile(FILE* file, bool exclusive);

/// How long a lock is waited for while another holder's conflicts.
struct LockWaitTimes {
    std::chrono::milliseconds notice{500};   ///< after this the waiter is told
    std::chrono::milliseconds limit{60000};  ///< after this the wait ends
};

/// The times of every lockWholeFileWithin.
LockWaitTimes lockWaitTimes();

/// Sets the times of every lockWholeFileWithin (tests shorten them); not
/// meant for use while a lock is waited for.
void setLockWaitTimes(const LockWaitTimes& times);

/// Takes a lock on the whole of `file` (shared, or exclusive when
/// `exclusive`), waiting while another holder's lock conflicts, at most
/// lockWaitTimes().limit; `waiting`, when set, is called once when the wait
/// has lasted lockWaitTimes().notice. The lock is asked for again after
/// waits that grow to 50 ms, so a holder that releases it is followed
/// within that time.
/// @return 0; ETIMEDOUT when the lock was still held by another at the
///         limit; EBADF for a null stream or one without a descriptor;
///         otherwise the system's refusal (EBADF: an exclusive lock on a
///         stream not open for writing; ENOLCK: no room for more locks).
int lockWholeFileWithin(FILE* file, bool exclusive, const std::function<void()>& waiting);

/// Releases the lock that `file` holds.
/// @return false when the stream is null or the system refuses.
bool unlockWholeFile(FILE* file);

/// Hands the file's written data to the storage device (after `fflush`).
/// @return false when the stream is null or the system refuses.
bool flushFileToDisk(FILE* file);

} // namespace platform
