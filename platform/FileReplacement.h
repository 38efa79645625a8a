// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileReplacement.h
/// @brief Replacing a file in one step: the new content is written to a
///        file of its own beside it, synced, and renamed over it once
///        complete, and the rename is synced in turn.
///
/// A reader of the file, or a program that only checks that it exists, then
/// finds either the old file or the complete new one, never a part of it;
/// and so does the next start after a crash, as the new file's data reaches
/// the disk before the rename that commits it, and the rename before success
/// is reported. Every call works in a folder held open (its descriptor), so
/// that a folder swapped on the way cannot redirect it.
#pragma once

#include <string>

namespace platform {

/// Creates a new, empty file for reading and writing in the folder `folder`
/// (a descriptor), named "." + `name` + "." + 12 random letters and digits
/// (drawn from the system's random source, so that no other process can
/// predict the name). It is created exclusively, never opening a file or a
/// link that is already there, with the permission bits `mode` less the
/// umask (0666: those of a plain create of `name`).
/// @param temporary receives the new file's name in the folder
/// @return the descriptor, or -1 with errno set (EINVAL for an empty name).
int createFileBeside(int folder, const std::string& name, std::string& temporary, unsigned mode = 0666);

/// Whether the folder `folder` (a descriptor, open for reading or O_PATH)
/// lets entries be added to it but none removed or renamed (the append-only
/// flag, chattr +a): a new file made there beside a name could neither
/// replace it nor be removed after a failure. Read from the folder's status
/// attributes where its file system reports them, else from its inode flags;
/// false when neither can be read (a file system without such flags).
bool isAppendOnlyFolder(int folder);

/// Creates a new, empty file without a name in the folder `folder` (a
/// descriptor), for reading and writing, with the permission bits `mode`
/// less the umask: nothing can open it by a name, and it vanishes with its
/// last descriptor until nameFileIn gives it one.
/// @return the descriptor, or -1 with errno set (EOPNOTSUPP, or EISDIR on
///         systems that predate such files: the file system cannot make one).
int createUnnamedFileIn(int folder, unsigned mode = 0666);

/// Gives the file `fd`, made by createUnnamedFileIn, the name `name` in the
/// folder `folder`. A name that is already there is never replaced.
/// @return 0 or the error number (EEXIST: something took the name).
int nameFileIn(int folder, int fd, const std::string& name);

/// Renames `from` over `to`, both in the folder `folder`, in one step,
/// replacing an existing `to`.
/// @return 0 or the error number (EBUSY: `to` is a mount point; EXDEV: it is
///         on another file system).
int replaceFileIn(int folder, const std::string& from, const std::string& to);

/// Whether the open file `file` is a mount point in the folder `folder` (a
/// descriptor), as a file bound over a name: a rename there cannot replace
/// it (EBUSY). Told by the mount each lies on (statx's mount id), or where
/// the system reports none, by their devices.
/// @return 0 or the error number.
int isMountPoint(int folder, int file, bool& mounted);

/// Hands what was written to the file or folder `fd` to the storage device.
/// @return 0 or the error number.
int syncToDisk(int fd);

/// The calls that commit a replacement, replaceable so that tests can make
/// them fail and benchmarks can weigh them; a null call restores the
/// system's (renameat, fsync).
using RenameCall = int (*)(int fromFolder, const char* from, int toFolder, const char* to);
using SyncCall = int (*)(int fd);
void setReplacementCalls(RenameCall rename, SyncCall sync);

} // namespace platform
