// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileAttributes.h
/// @brief What a file carries besides its content: its owner, group,
///        permission bits and extended attributes (its access control list
///        among them), read from one open file and given exactly to another.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

/// The attributes of one file, to be given to a new file that replaces it.
/// They are given in two steps: the owner, group and extended attributes to
/// the new file while it is empty, where a refusal still leaves time to
/// write the old file in place instead; the permission bits once the content
/// is written, as a write clears the set-id bits (the extended attributes
/// are set again then, as a write also drops a file's capabilities).
class FileAttributes {
public:
    /// Reads them from the open file `fd` (open for reading, so that its
    /// user attributes may be read).
    /// @return 0 or the error number.
    int read(int fd);

    /// Gives the new, empty file `fd` the owner, group and extended
    /// attributes read, exactly: the attributes the new file has and the old
    /// one has not (an access control list taken from its folder) are
    /// removed.
    /// @return 0; otherwise the error number of the first refusal (EPERM: an
    ///         owner or group the process may not give).
    int giveOwnership(int fd) const;

    /// Gives `fd` the permission bits read and sets the extended attributes
    /// again, then checks that its owner, group and bits are the old file's.
    /// @return 0; otherwise the error number (EPERM: they differ).
    int giveMode(int fd) const;

private:
    unsigned owner_ = 0;
    unsigned group_ = 0;
    unsigned mode_ = 0;
    std::vector<std::pair<std::string, std::string>> extended_;  // name, value
};

} // namespace platform
