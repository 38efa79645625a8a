// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileLock.h
/// @brief Whole-file advisory locks on an open stream, and flushing it to disk.
///
/// The locks belong to the stream's open file description: two streams of
/// one process that opened the file separately exclude each other like two
/// processes do, and closing the stream releases its lock. They are advisory:
/// they keep out only writers that lock too.
#pragma once

#include <cstdio>

namespace platform {

/// Takes a lock on the whole of `file` (shared, or exclusive when
/// `exclusive`), without waiting.
/// @return false when another holder's lock conflicts, the stream is null or
///         has no descriptor, or an exclusive lock is asked of a stream not
///         open for writing.
bool tryLockWholeFile(FILE* file, bool exclusive);

/// Takes a lock on the whole of `file` (shared, or exclusive when
/// `exclusive`), waiting while another holder's lock conflicts; a signal
/// that is handled meanwhile does not end the wait.
/// @return false when the stream is null or has no descriptor, or the
///         system refuses (an exclusive lock on a stream not open for
///         writing, no room for more locks).
bool lockWholeFile(FILE* file, bool exclusive);

/// Releases the lock that `file` holds.
/// @return false when the stream is null or the system refuses.
bool unlockWholeFile(FILE* file);

/// Hands the file's written data to the storage device (after `fflush`).
/// @return false when the stream is null or the system refuses.
bool flushFileToDisk(FILE* file);

} // namespace platform
