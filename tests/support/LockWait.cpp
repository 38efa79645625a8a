// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/LockWait.cpp
/// @brief fcntl(F_SETLK) or flock(2) on a descriptor open for reading; the
///        destinations laid out for a holder's change, and its changes: a
///        rename over the file or a folder, links pointed elsewhere, names
///        removed.
#include "tests/support/LockWait.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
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

namespace {

int writeText(const std::string& path, const char* text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return out.flush() ? 0 : EIO;
}

int callResult(int result) { return result == 0 ? 0 : errno; }

// Points the link `path` at `target` as one step: a new link renamed over it.
int retarget(const std::string& path, const char* target)
{
    const std::string made = path + ".holder";
    if (::symlink(target, made.c_str()) != 0) return errno;
    return callResult(::rename(made.c_str(), path.c_str()));
}

} // namespace

int makeLockedDestination(HolderChange change, const std::string& folder, LockedDestination& out)
{
    const std::string in = folder + "/";
    out.second = in + "second";
    // The file that the name leads to until the change, and its other link.
    std::string locked = in + "out.vdb";
    out.name = locked;
    int error = 0;
    if (change == HolderChange::LinkRetargeted) {
        locked = in + "a.vdb";
        error = writeText(in + "b.vdb", "holder's bytes");
        if (error == 0) error = callResult(::symlink("a.vdb", out.name.c_str()));
    } else if (change == HolderChange::FolderRenamed) {
        error = callResult(::mkdir((in + "out").c_str(), 0755));
        locked = out.name = in + "out/out.vdb";
    } else if (change == HolderChange::FolderLinkSwitched) {
        error = callResult(::mkdir((in + "v1").c_str(), 0755));
        if (error == 0) error = callResult(::mkdir((in + "v2").c_str(), 0755));
        if (error == 0) error = writeText(in + "v2/out.vdb", "holder's bytes");
        if (error == 0) error = callResult(::symlink("v1", (in + "cur").c_str()));
        locked = in + "v1/out.vdb";
        out.name = in + "cur/out.vdb";
    }
    if (error == 0) error = writeText(locked, "earlier file");
    if (error == 0) error = callResult(::link(locked.c_str(), out.second.c_str()));
    return error;
}

int changeLockedFile(HolderChange change, const LockedDestination& destination)
{
    const std::string& path = destination.name;
    const std::string folder = path.substr(0, path.rfind('/'));
    switch (change) {
    case HolderChange::None:
        return 0;
    case HolderChange::Replaced: {
        const std::string made = path + ".holder";
        if (const int error = writeText(made, "holder's bytes")) return error;
        return callResult(::rename(made.c_str(), path.c_str()));
    }
    case HolderChange::Removed:
        if (::unlink(path.c_str()) != 0 || ::unlink(destination.second.c_str()) != 0) return errno;
        return 0;
    case HolderChange::LinkRetargeted:
        return retarget(path, "b.vdb");
    case HolderChange::FolderRenamed:
        if (::rename(folder.c_str(), (folder + ".prev").c_str()) != 0 || ::mkdir(folder.c_str(), 0755) != 0)
            return errno;
        return writeText(path, "holder's bytes");
    case HolderChange::FolderLinkSwitched:
        return retarget(folder, "v2");
    }
    return EINVAL;
}

ScopedLockWaitTimes::ScopedLockWaitTimes(const platform::LockWaitTimes& times) : saved_(platform::lockWaitTimes())
{
    platform::setLockWaitTimes(times);
}

ScopedLockWaitTimes::~ScopedLockWaitTimes() { platform::setLockWaitTimes(saved_); }

} // namespace trxtest
