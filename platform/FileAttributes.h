// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileAttributes.h
/// @brief What a file carries besides its content: its owner, group,
///        permission bits and extended attributes (its access control list
///        among them), read from one open file and given exactly to another.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace platform {

/// The attributes of one file, to be given to a new, still empty file that
/// is to replace it, so that a refusal leaves time to write the old file in
/// place instead.
class FileAttributes {
public:
    /// Reads them from the open file `fd` (open for reading, so that its
    /// user attributes may be read).
    /// @return 0 or the error number (EACCES, EPERM: an attribute the
    ///         process may not read).
    int read(int fd);

    /// Leaves out what a write of new content by this process takes from a
    /// file, so that a replacement leaves what a write in place would: its
    /// file capabilities (security.capability), whoever writes; the
    /// set-user-id bit, and the set-group-id bit where group execute is set,
    /// unless the process may keep them (CAP_FSETID, as root).
    void dropWhatAWriteDrops();

    /// Gives the new, empty file `fd` the owner, group and extended
    /// attributes read, exactly (the attributes the new file has and the old
    /// one has not, as an access control list taken from its folder, are
    /// removed), then the permission bits, and checks that its owner, group
    /// and bits are the old file's.
    /// @return 0; otherwise the error number of the first failure: a refusal
    ///         (see attributesRefused) or a failure of the system (EIO,
    ///         ENOSPC, EDQUOT).
    int give(int fd) const;

private:
    uid_t owner_ = 0;
    gid_t group_ = 0;
    mode_t mode_ = 0;
    std::vector<std::pair<std::string, std::string>> extended_;  // name, value
};

/// Whether `error`, from reading or giving attributes, says that they cannot
/// be carried by a new file (a refusal: EPERM, EACCES, ENOTSUP/EOPNOTSUPP,
/// the latter also for an attribute the file system does not take), rather
/// than that the system failed.
bool attributesRefused(int error);

/// The calls through which attributes are read and given, replaceable so
/// that tests can make them fail.
struct AttributeCalls {
    ssize_t (*list)(int fd, char* names, size_t size);                            // flistxattr
    ssize_t (*get)(int fd, const char* name, void* value, size_t size);           // fgetxattr
    int (*set)(int fd, const char* name, const void* value, size_t size, int flags);  // fsetxattr
    int (*remove)(int fd, const char* name);                                      // fremovexattr
    int (*chown)(int fd, uid_t owner, gid_t group);                               // fchown
    int (*chmod)(int fd, mode_t mode);                                            // fchmod
};

/// The system's calls.
AttributeCalls systemAttributeCalls();

/// Installs `calls` for every later read and give; not meant for use while
/// a file's attributes are read or given.
void setAttributeCalls(const AttributeCalls& calls);

} // namespace platform
