// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileLock.cpp
/// @brief Open-file-description locks (F_OFD_SETLK), asked for again until a
///        bound, and fsync.
#include "platform/FileLock.h"

#include "platform/Sleep.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// The longest pause between two requests of a lock that is held elsewhere.
constexpr std::chrono::milliseconds kLongestPause{50};

std::atomic<std::chrono::milliseconds::rep> gNoticeMs{LockWaitTimes{}.notice.count()};
std::atomic<std::chrono::milliseconds::rep> gLimitMs{LockWaitTimes{}.limit.count()};

/// Sets a lock of `type` (F_RDLCK, F_WRLCK or F_UNLCK) over the whole file,
/// without waiting: offset 0 and length 0 cover every byte, present and
/// future.
bool setWholeFileLock(FILE* file, short type)
{
    if (!file) return false;
    const int fd = fileno(file);
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0;  // must be 0 for open-file-description locks
    for (;;) {
        if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
        if (errno != EINTR) return false;
    }
}

} // namespace

bool tryLockWholeFile(FILE* file, bool exclusive)
{
    return setWholeFileLock(file, exclusive ? F_WRLCK : F_RDLCK);
}

LockWaitTimes lockWaitTimes()
{
    return {std::chrono::milliseconds(gNoticeMs.load()), std::chrono::milliseconds(gLimitMs.load())};
}

void setLockWaitTimes(const LockWaitTimes& times)
{
    gNoticeMs.store(times.notice.count());
    gLimitMs.store(times.limit.count());
}

int lockWholeFileWithin(FILE* file, bool exclusive, const std::function<void()>& waiting)
{
    if (!file) return EBADF;
    using Clock = std::chrono::steady_clock;
    const LockWaitTimes times = lockWaitTimes();
    const Clock::time_point start = Clock::now();
    bool told = !waiting;
    std::chrono::milliseconds pause{1};
    for (;;) {
        if (setWholeFileLock(file, exclusive ? F_WRLCK : F_RDLCK)) return 0;
        // Another holder's lock; anything else is a refusal.
        if (errno != EAGAIN && errno != EACCES) return errno;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (!told && waited >= times.notice) {
            told = true;
            waiting();
        }
        if (waited >= times.limit) return ETIMEDOUT;
        // Not past the next moment that matters.
        auto next = times.limit - waited;
        if (!told) next = std::min(next, times.notice - waited);
        sleepMilliseconds(static_cast<int>(std::min(pause, next).count()));
        pause = std::min(pause * 2, kLongestPause);
    }
}

bool unlockWholeFile(FILE* file) { return setWholeFileLock(file, F_UNLCK); }

bool flushFileToDisk(FILE* file)
{
    if (!file) return false;
    const int fd = fileno(file);
    return fd >= 0 && fsync(fd) == 0;
}

} // namespace platform
