// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileLock.cpp
/// @brief Open-file-description locks (F_OFD_SETLK) and flock(2) locks,
///        asked for again until a bound, and fsync.
#include "platform/FileLock.h"

#include "platform/Sleep.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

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

/// flock(2) `operation` (LOCK_SH, LOCK_EX or LOCK_UN) on the whole file,
/// without waiting.
bool setFlock(FILE* file, int operation)
{
    for (;;) {
        if (flock(fileno(file), operation | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

/// Both locks of a writer, without waiting: the fcntl lock first, then the
/// flock one; where the flock lock is refused, the fcntl lock taken for it
/// is released again, so that neither is held alone.
/// @return 0, or the error number of the lock that was refused (EAGAIN or
///         EACCES: another holder's).
int lockBothKinds(FILE* file, bool exclusive)
{
    if (!setWholeFileLock(file, exclusive ? F_WRLCK : F_RDLCK)) return errno;
    if (setFlock(file, exclusive ? LOCK_EX : LOCK_SH)) return 0;
    const int error = errno;
    setWholeFileLock(file, F_UNLCK);
    return error;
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

LockWait::LockWait(std::function<void()> waiting)
    : times_(lockWaitTimes()), waiting_(std::move(waiting)), told_(!waiting_)
{
}

bool LockWait::over() const
{
    return started_ && std::chrono::steady_clock::now() - start_ >= times_.limit;
}

int LockWait::lock(FILE* file, bool exclusive)
{
    if (!file || fileno(file) < 0) return EBADF;
    if (!started_) {
        started_ = true;
        start_ = std::chrono::steady_clock::now();
    }
    std::chrono::milliseconds pause{1};
    for (;;) {
        const int error = lockBothKinds(file, exclusive);
        if (error == 0) return 0;
        // Another holder's lock; anything else is a refusal.
        if (error != EAGAIN && error != EACCES) return error;
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
        if (!told_ && waited >= times_.notice) {
            told_ = true;
            waiting_();
        }
        if (waited >= times_.limit) return ETIMEDOUT;
        // Not past the next moment that matters.
        auto next = times_.limit - waited;
        if (!told_) next = std::min(next, times_.notice - waited);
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
