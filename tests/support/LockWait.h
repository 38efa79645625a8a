// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/LockWait.h
/// @brief For tests of a writer that waits for a lock: a lock that the test
///        holds, and the wait's times for one test.
#pragma once

#include "platform/Descriptor.h"
#include "platform/FileLock.h"

#include <string>

namespace trxtest {

/// The kinds of whole-file lock that another program may hold.
enum class LockKind {
    Posix,  ///< fcntl(F_SETLK), as lockf takes it
    Flock,  ///< flock(2), as the flock command takes it
};

/// A read lock of `kind` on the whole file, which any user who may read it
/// can take, held by this process until release() or the end of the object.
class ReadLockHolder {
public:
    explicit ReadLockHolder(const std::string& path, LockKind kind = LockKind::Posix);

    /// Whether the lock was taken.
    bool locked() const { return locked_; }
    void release() { fd_.reset(); }

private:
    platform::Descriptor fd_;
    bool locked_ = false;
};

/// What a lock's holder does to the destination before it lets the lock go:
/// to the locked file, or to a part of the name further up, after which the
/// name leads to another file ("holder's bytes") or to none.
enum class HolderChange {
    None,
    Replaced,            ///< renames another file over the name
    Removed,             ///< removes both names of the locked file
    LinkRetargeted,      ///< points the link that the name is at another file
    FolderRenamed,       ///< renames the name's folder away and makes it anew,
                         ///< with a new file under the name
    FolderLinkSwitched,  ///< points the link that is the name's folder at
                         ///< another folder, which holds a file of that name
};

/// A destination that is written in place: `name` leads to a file ("earlier
/// file") whose other hard link is `second`, laid out for a change.
struct LockedDestination {
    std::string name;    ///< the destination as a writer is given it
    std::string second;  ///< the locked file's other name, outside the name's way
};

/// Lays out in `folder` the destination for `change`:
/// - None, Replaced, Removed: out.vdb, a file;
/// - LinkRetargeted: out.vdb, a link to a.vdb, beside b.vdb;
/// - FolderRenamed: out/out.vdb, a file;
/// - FolderLinkSwitched: cur/out.vdb, cur being a link to v1, beside v2.
/// @return 0, or the error number of the call that failed.
int makeLockedDestination(HolderChange change, const std::string& folder, LockedDestination& out);

/// Makes `change` to the destination, each step as its holder would make it
/// (what replaces a name made beside it and renamed over it).
/// @return 0, or the error number of the call that failed.
int changeLockedFile(HolderChange change, const LockedDestination& destination);

/// Sets the times of the lock wait (platform::setLockWaitTimes) for the
/// object's lifetime.
class ScopedLockWaitTimes {
public:
    explicit ScopedLockWaitTimes(const platform::LockWaitTimes& times);
    ~ScopedLockWaitTimes();
    ScopedLockWaitTimes(const ScopedLockWaitTimes&) = delete;
    ScopedLockWaitTimes& operator=(const ScopedLockWaitTimes&) = delete;

private:
    platform::LockWaitTimes saved_;
};

} // namespace trxtest
