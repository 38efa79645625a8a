// SPDX-License-Identifier: Apache-2.0
/// @file platform/WriteTarget.h
/// @brief Where a write to a name lands: the folder that holds the file, held
///        open, and the file's name in it, with every symbolic link on the
///        way followed only where the kernel would follow it, and in a shared
///        folder only where the rule below allows it.
///
/// The kernel can refuse to follow a link in a sticky folder that others may
/// write (as /tmp, or a project folder shared by a group) unless the link
/// belongs to the follower or to the folder's owner, and to open for writing
/// an existing file or named pipe there that belongs to neither: another user
/// may plant a name there, and must not lead a write elsewhere or receive
/// it. Those rules are the system's settings (fs.protected_symlinks,
/// fs.protected_regular, fs.protected_fifos), partly off by default for
/// folders that only a group may write, and hold only for the links that the
/// kernel follows; a writer that follows links itself applies one rule here
/// (stickyFolderRule), whatever the settings.
///
/// A mount may also forbid following any link on it (nosymfollow): the
/// kernel then refuses such a link with ELOOP, as the last part of a name and
/// as a folder on the way, and so does this walk, which reads the links
/// itself and so must apply the mount's policy itself.
///
/// The name is walked one part at a time, each opened relative to the folder
/// before it and never following a link by itself (O_NOFOLLOW): a link
/// swapped in after its check is not followed. What is then done with the
/// file goes through the folder's descriptor (the *at calls). A link on a
/// proc file system (/proc/self, /proc/PID/fd/N, /proc/PID/root) is refused:
/// its text is no path to walk, the kernel jumps to the object it stands for
/// (a deleted file, another mount namespace's root), and there is no name
/// there to replace.
#pragma once

#include "platform/Descriptor.h"

#include <string>
#include <sys/stat.h>

namespace platform {

/// What a folder lets the process do with an entry found in it: a link on
/// the way, or the existing file, named pipe or device under the name.
enum class InFolder {
    Replace,    ///< follow it, write it, or rename a new file over it
    WriteOnly,  ///< follow it or write it, but a rename may not replace it:
                ///< a sticky folder whose entry and folder are others'
    Refused,    ///< another user's entry in a sticky folder that its group
                ///< or other users may write: neither followed nor written
};

/// The sticky-folder rule, the one place that states it:
/// - outside a sticky folder, and for the process's own entries (its
///   effective user's): Replace;
/// - in a sticky folder that its group or other users may write, an entry
///   that belongs neither to the process nor to the folder's owner: Refused,
///   as someone who may write there may have planted it;
/// - otherwise Replace for the folder's owner, and WriteOnly for the others:
///   a sticky folder lets only the entry's owner or its own rename over or
///   remove an entry.
InFolder stickyFolderRule(const struct stat& folder, const struct stat& entry);

/// Whether `entry`, found in `folder`, may be followed (a link) or opened for
/// writing (a file): stickyFolderRule does not refuse it.
inline bool trustedInFolder(const struct stat& folder, const struct stat& entry)
{
    return stickyFolderRule(folder, entry) != InFolder::Refused;
}

/// The folder and name that a write to a path reaches.
class WriteTarget {
public:
    WriteTarget() = default;
    WriteTarget(const WriteTarget&) = delete;
    WriteTarget& operator=(const WriteTarget&) = delete;

    /// Walks `path`. Every symbolic link on the way is followed, the last
    /// part's chain of links too, so that the links stay and the name they
    /// lead to is written; a link's relative target is taken from the link's
    /// folder. A link that trustedInFolder refuses, a link on a proc file
    /// system, and a link on a mount made nosymfollow, is not followed.
    /// @return 0; otherwise the error number, and the target is empty:
    ///         EACCES for a refused link (a proc link too) or a folder that
    ///         may not be searched, ELOOP after more than 40 links or for a
    ///         link on a nosymfollow mount, ENOENT
    ///         or ENOTDIR for a folder on the way that is missing or no
    ///         folder, EISDIR for a name that can only be a folder ("out/",
    ///         "."), EINVAL for a null or empty path.
    int resolve(const char* path);

    /// The folder's descriptor: open for reading where the process may read
    /// the folder, else only for the *at calls (see folderSyncs); -1 before
    /// a resolve that succeeded.
    int folder() const { return folder_.get(); }
    /// Whether the folder's descriptor may be synced (it is open for reading).
    bool folderSyncs() const { return folderSyncs_; }
    /// The folder's status.
    const struct stat& folderStatus() const { return folderStatus_; }
    /// The file's name in the folder.
    const std::string& name() const { return name_; }

    /// Whether something is there under the name.
    bool exists() const { return exists_; }
    /// Its status, the entry itself (never a link, a link being followed);
    /// valid when it exists.
    const struct stat& status() const { return status_; }

    /// Closes the folder and empties the target.
    void clear();

private:
    Descriptor folder_;
    bool folderSyncs_ = false;
    struct stat folderStatus_ {};
    std::string name_;
    bool exists_ = false;
    struct stat status_ {};
};

/// Whether two statuses are of one file (the same device and inode).
inline bool sameIdentity(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// Whether the file `fd` is the one that `status` describes (same device and
/// inode): a name that was checked and then opened still names that file.
bool sameFile(int fd, const struct stat& status);

} // namespace platform
