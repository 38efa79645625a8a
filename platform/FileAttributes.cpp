// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileAttributes.cpp
/// @brief fstat, fchown, fchmod and the f*xattr calls; an access control
///        list is the extended attribute system.posix_acl_access, copied
///        as it stands; CAP_FSETID asked of capget.
#include "platform/FileAttributes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr char kCapabilityName[] = "security.capability";

constexpr AttributeCalls kSystemCalls{::flistxattr, ::fgetxattr, ::fsetxattr, ::fremovexattr, ::fchown, ::fchmod};
AttributeCalls gCalls = kSystemCalls;

// The names of the extended attributes of `fd`; none where its file system
// keeps none.
int listNames(int fd, std::vector<std::string>& names)
{
    names.clear();
    std::vector<char> buffer;
    for (;;) {
        const ssize_t size = gCalls.list(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP ? 0 : errno;
        if (size == 0) return 0;
        buffer.resize(static_cast<size_t>(size));
        const ssize_t got = gCalls.list(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == ERANGE) continue;  // one was added meanwhile
            return errno;
        }
        for (size_t at = 0; at < static_cast<size_t>(got);) {
            const size_t length = ::strnlen(buffer.data() + at, static_cast<size_t>(got) - at);
            names.emplace_back(buffer.data() + at, length);
            at += length + 1;
        }
        return 0;
    }
}

// The value of one extended attribute; `present` false when it is gone.
int readValue(int fd, const std::string& name, std::string& value, bool& present)
{
    present = false;
    for (;;) {
        const ssize_t size = gCalls.get(fd, name.c_str(), nullptr, 0);
        if (size < 0) return errno == ENODATA ? 0 : errno;
        value.resize(static_cast<size_t>(size));
        const ssize_t got = gCalls.get(fd, name.c_str(), &value[0], value.size());
        if (got < 0) {
            if (errno == ERANGE) continue;  // it grew meanwhile
            return errno == ENODATA ? 0 : errno;
        }
        value.resize(static_cast<size_t>(got));
        present = true;
        return 0;
    }
}

// Sets each attribute of `attributes` (name, value) on `fd`. A value the
// file system does not take (too large, or invalid there, as an access
// control list naming an id it cannot map) is a refusal, as an attribute it
// does not keep at all.
int setAll(int fd, const std::vector<std::pair<std::string, std::string>>& attributes)
{
    for (const auto& [name, value] : attributes) {
        if (gCalls.set(fd, name.c_str(), value.data(), value.size(), 0) == 0) continue;
        return errno == E2BIG || errno == ERANGE || errno == EINVAL ? ENOTSUP : errno;
    }
    return 0;
}

// Whether the process may keep a file's set-id bits through a write and a
// change of its bits, as the system rules for its own writes.
bool maySetIds()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_TO_INDEX(CAP_FSETID)].effective & CAP_TO_MASK(CAP_FSETID)) != 0;
}

} // namespace

AttributeCalls systemAttributeCalls() { return kSystemCalls; }

void setAttributeCalls(const AttributeCalls& calls) { gCalls = calls; }

bool attributesRefused(int error)
{
    return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP;
}

int FileAttributes::read(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0) return errno;
    owner_ = status.st_uid;
    group_ = status.st_gid;
    mode_ = status.st_mode & 07777;
    extended_.clear();
    std::vector<std::string> names;
    if (const int error = listNames(fd, names)) return error;
    for (const std::string& name : names) {
        std::string value;
        bool present = false;
        if (const int error = readValue(fd, name, value, present)) return error;
        if (present) extended_.emplace_back(name, std::move(value));
    }
    return 0;
}

void FileAttributes::dropWhatAWriteDrops()
{
    extended_.erase(std::remove_if(extended_.begin(), extended_.end(),
                                   [](const auto& attribute) { return attribute.first == kCapabilityName; }),
                    extended_.end());
    // Set-group-id without group execute marks a file for mandatory
    // locking, which a write keeps.
    mode_t dropped = S_ISUID;
    if ((mode_ & S_IXGRP) != 0) dropped |= S_ISGID;
    if ((mode_ & dropped) != 0 && !maySetIds()) mode_ &= ~dropped;
}

int FileAttributes::give(int fd) const
{
    struct stat status;
    if (::fstat(fd, &status) != 0) return errno;
    // An id that the process's user namespace cannot map (EINVAL) is an
    // owner it may not give.
    if ((status.st_uid != owner_ || status.st_gid != group_) && gCalls.chown(fd, owner_, group_) != 0)
        return errno == EINVAL ? EPERM : errno;

    std::vector<std::string> own;
    if (const int error = listNames(fd, own)) return error;
    for (const std::string& name : own) {
        const bool kept = std::any_of(extended_.begin(), extended_.end(),
                                      [&](const auto& attribute) { return attribute.first == name; });
        if (!kept && gCalls.remove(fd, name.c_str()) != 0 && errno != ENODATA) return errno;
    }
    if (const int error = setAll(fd, extended_)) return error;
    // After the owner, which clears the set-id bits, and after an access
    // control list, which sets the group bits from its mask (the old file's
    // group bits, which these give again).
    if (gCalls.chmod(fd, mode_) != 0) return errno;
    if (::fstat(fd, &status) != 0) return errno;
    // The system drops a set-group-id bit that the process may not give.
    if (status.st_uid != owner_ || status.st_gid != group_ || (status.st_mode & 07777) != mode_) return EPERM;
    return 0;
}

} // namespace platform
