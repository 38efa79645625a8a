// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileAttributes.cpp
/// @brief fstat, fchown, fchmod and the f*xattr calls; an access control
///        list is the extended attribute system.posix_acl_access, copied
///        as it stands.
#include "platform/FileAttributes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {
namespace {

// The names of the extended attributes of `fd`; none where its file system
// keeps none.
int listNames(int fd, std::vector<std::string>& names)
{
    names.clear();
    std::vector<char> buffer;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP ? 0 : errno;
        if (size == 0) return 0;
        buffer.resize(static_cast<size_t>(size));
        const ssize_t got = ::flistxattr(fd, buffer.data(), buffer.size());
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
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return errno == ENODATA ? 0 : errno;
        value.resize(static_cast<size_t>(size));
        const ssize_t got = ::fgetxattr(fd, name.c_str(), &value[0], value.size());
        if (got < 0) {
            if (errno == ERANGE) continue;  // it grew meanwhile
            return errno == ENODATA ? 0 : errno;
        }
        value.resize(static_cast<size_t>(got));
        present = true;
        return 0;
    }
}

// Sets each attribute of `attributes` (name, value) on `fd`.
int setAll(int fd, const std::vector<std::pair<std::string, std::string>>& attributes)
{
    for (const auto& [name, value] : attributes) {
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return errno;
    }
    return 0;
}

} // namespace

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

int FileAttributes::giveOwnership(int fd) const
{
    struct stat status;
    if (::fstat(fd, &status) != 0) return errno;
    if ((status.st_uid != owner_ || status.st_gid != group_) && ::fchown(fd, owner_, group_) != 0) return errno;

    std::vector<std::string> own;
    if (const int error = listNames(fd, own)) return error;
    for (const std::string& name : own) {
        const bool kept = std::any_of(extended_.begin(), extended_.end(),
                                      [&](const auto& attribute) { return attribute.first == name; });
        if (!kept && ::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA) return errno;
    }
    return setAll(fd, extended_);
}

int FileAttributes::giveMode(int fd) const
{
    if (::fchmod(fd, static_cast<mode_t>(mode_)) != 0) return errno;
    // An access control list set again keeps the bits just given: its mask
    // is the group bits of the file it was read from.
    if (const int error = setAll(fd, extended_)) return error;
    struct stat status;
    if (::fstat(fd, &status) != 0) return errno;
    if (status.st_uid != owner_ || status.st_gid != group_ || (status.st_mode & 07777) != mode_) return EPERM;
    return 0;
}

} // namespace platform
