// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileLock.cpp
/// @brief Open-file-description locks (F_OFD_SETLK) and fsync.
#include "platform/FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

/// Sets a lock of `type` (F_RDLCK, F_WRLCK or F_UNLCK) over the whole file:
/// offset 0 and length 0 cover every byte, present and future. `command` is
/// F_OFD_SETLK, or F_OFD_SETLKW to wait.
bool setWholeFileLock(FILE* file, short type, int command = F_OFD_SETLK)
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
    for (;;) {
        if (fcntl(fd, command, &lock) == 0) return true;
        if (errno != EINTR) return false;
    }
}

} // namespace

bool tryLockWholeFile(FILE* file, bool exclusive)
{
    return setWholeFileLock(file, exclusive ? F_WRLCK : F_RDLCK);
}

bool lockWholeFile(FILE* file, bool exclusive)
{
    return setWholeFileLock(file, exclusive ? F_WRLCK : F_RDLCK, F_OFD_SETLKW);
}

bool unlockWholeFile(FILE* file) { return setWholeFileLock(file, F_UNLCK); }

bool flushFileToDisk(FILE* file)
{
    if (!file) return false;
    const int fd = fileno(file);
    return fd >= 0 && fsync(fd) == 0;
}

} // namespace platform
