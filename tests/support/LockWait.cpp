// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/LockWait.cpp
/// @brief fcntl(F_SETLK) or flock(2) on a descriptor open for reading; a
///        holder's rename over the file or removal of its names.
#include "tests/support/LockWait.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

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

int changeLockedFile(HolderChange change, const std::string& path, const std::string& second)
{
    if (change == HolderChange::Replaced) {
        const std::string made = path + ".holder";
        {
            std::ofstream out(made, std::ios::binary);
            out << "holder's bytes";
            if (!out.flush()) return EIO;
        }
        return ::rename(made.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
    if (change == HolderChange::Removed) {
        if (::unlink(path.c_str()) != 0 || ::unlink(second.c_str()) != 0) return errno;
    }
    return 0;
}

ScopedLockWaitTimes::ScopedLockWaitTimes(const platform::LockWaitTimes& times) : saved_(platform::lockWaitTimes())
{
    platform::setLockWaitTimes(times);
}

ScopedLockWaitTimes::~ScopedLockWaitTimes() { platform::setLockWaitTimes(saved_); }

} // namespace trxtest
