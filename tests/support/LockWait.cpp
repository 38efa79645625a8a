// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/LockWait.cpp
/// @brief fcntl(F_SETLK) on a descriptor open for reading.
#include "tests/support/LockWait.h"

#include <fcntl.h>

namespace trxtest {

ReadLockHolder::ReadLockHolder(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;  // from 0, length 0: the whole file
    locked_ = fd_.get() >= 0 && ::fcntl(fd_.get(), F_SETLK, &lock) == 0;
}

ScopedLockWaitTimes::ScopedLockWaitTimes(const platform::LockWaitTimes& times) : saved_(platform::lockWaitTimes())
{
    platform::setLockWaitTimes(times);
}

ScopedLockWaitTimes::~ScopedLockWaitTimes() { platform::setLockWaitTimes(saved_); }

} // namespace trxtest
