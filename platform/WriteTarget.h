// SPDX-License-Identifier: Apache-2.0
/// @file platform/WriteTarget.h
/// @brief Where a write to a name lands: the folder that holds the file, held
///        open, and the file's name in it, with every symbolic link on the
///        way followed only where the kernel's link protections allow it.
///
/// The kernel refuses to follow a link in a sticky folder that every user may
/// write (as /tmp) unless the link belongs to the follower or to the folder's
/// owner, and to open for writing an existing file or named pipe there that
/// belongs to neither: another user may plant a name there, and must not lead
/// a write elsewhere or receive it. Those rules are the system's settings
/// (fs.protected_symlinks, fs.protected_regular, fs.protected_fifos) and
/// hold only for the links that the kernel follows, so a writer that follows
/// links itself applies them here, whatever the settings.
///
/// The name is walked one part at a time, each opened relative to the folder
/// before it and never following a link by itself (O_NOFOLLOW): a link
/// swapped in after its check is not followed. What is then done with the
/// file goes through the folder's descriptor (the *at calls).
#pragma once

#include <string>
#include <sys/stat.h>

namespace platform {

/// Whether `entry`, found in `folder`, may be followed (a link) or opened for
/// writing (a file): always, except in a sticky folder that every user may
/// write, where it must belong to the process (its effective user) or to the
/// folder's owner.
bool trustedInFolder(const struct stat& folder, const struct stat& entry);

/// The folder and name that a write to a path reaches.
class WriteTarget {
public:
    WriteTarget() = default;
    ~WriteTarget();
    WriteTarget(const WriteTarget&) = delete;
    WriteTarget& operator=(const WriteTarget&) = delete;

    /// Walks `path`. Every symbolic link on the way is followed, the last
    /// part's chain of links too, so that the links stay and the name they
    /// lead to is written; a link's relative target is taken from the link's
    /// folder. A link that trustedInFolder refuses is not followed.
    /// @return 0; otherwise the error number, and the target is empty:
    ///         EACCES for a refused link or a folder that may not be
    ///         searched, ELOOP after more than 40 links, ENOENT or ENOTDIR
    ///         for a folder on the way that is missing or no folder, EISDIR
    ///         for a name that can only be a folder ("out/", "."), EINVAL
    ///         for a null or empty path.
    int resolve(const char* path);

    /// The folder's descriptor: open for reading where the process may read
    /// the folder, else only for the *at calls (see folderSyncs); -1 before
    /// a resolve that succeeded.
    int folder() const { return folder_; }
    /// Whether the folder's descriptor may be synced (it is open for reading).
    bool folderSyncs() const { return folderSyncs_; }
    /// The folder's status.
    const struct stat& folderStatus() const { return folderStatus_; }
    /// The folder as a name, links on the way replaced by their targets
    /// ("" for the current folder).
    const std::string& folderPath() const { return folderPath_; }
    /// The file's name in the folder.
    const std::string& name() const { return name_; }
    /// folderPath() and name() joined.
    std::string path() const { return pathIn(name_); }
    /// The name `name` in the folder, as a path.
    std::string pathIn(const std::string& name) const;

    /// Whether something is there under the name.
    bool exists() const { return exists_; }
    /// Its status, the entry itself (never a link, a link being followed);
    /// valid when it exists.
    const struct stat& status() const { return status_; }

    /// Closes the folder and empties the target.
    void clear();

private:
    int folder_ = -1;
    bool folderSyncs_ = false;
    struct stat folderStatus_ {};
    std::string folderPath_;
    std::string name_;
    bool exists_ = false;
    struct stat status_ {};
};

/// Whether the file `fd` is the one that `status` describes (same device and
/// inode): a name that was checked and then opened still names that file.
bool sameFile(int fd, const struct stat& status);

} // namespace platform
