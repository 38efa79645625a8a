// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileLock.cpp
/// @brief Open-file-description locks (F_OFD_SETLK) and fsync.
#include "platform/FileLock.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

/// Sets a lock of `type` (F_RDLCK, F_WRLCK or F_UNLCK) over the whole file:
/// offset 0 and length 0 cover every byte, present and future.
bool setWholeFileLock(FILE* file, short type)
{
    if (!file) return false;
    const int fd = fileno(file);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0;  // must be 0 for open-file-description locks
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace

bool tryLockWholeFile(FILE* file, bool exclusive)
{
    return setWholeFileLock(file, exclusive ? F_WRLCK : F_RDLCK);
}

bool unlockWholeFile(FILE* file) { return setWholeFileLock(file, F_UNLCK); }

bool flushFileToDisk(FILE* file)
{
    if (!file) return false;
    const int fd = fileno(file);
    return fd >= 0 && fsync(fd) == 0;
}

} // namespace platform
