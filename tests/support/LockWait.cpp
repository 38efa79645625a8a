// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/LockWait.cpp
/// @brief fcntl(F_SETLK) or flock(2) on a descriptor open for reading.
#include "tests/support/LockWait.h"

#include <fcntl.h>
#include <sys/file.h>

namespace trxtest {

ReadLockHolder::ReadLockHolder(const std::string& path, LockKind kind)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
    if (fd_.get() < 0) return;
    if (kind == LockKind::Flock) {
        locked_ = ::flock(fd_.get(), LOCK_SH | LOCK_NB) == 0;
        return;
    }
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;  // from 0, length 0: the whole file
    locked_ = ::fcntl(fd_.get(), F_SETLK, &lock) == 0;
}

ScopedLockWaitTimes::ScopedLockWaitTimes(const platform::LockWaitTimes& times) : saved_(platform::lockWaitTimes())
{
    platform::setLockWaitTimes(times);
}

ScopedLockWaitTimes::~ScopedLockWaitTimes() { platform::setLockWaitTimes(saved_); }

} // namespace trxtest
