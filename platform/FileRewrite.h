// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileRewrite.h
/// @brief Writing the whole content of a file under its name, keeping what
///        the user had (the file's permission bits, owner, group and
///        extended attributes, its access control list among them; its
///        other hard links; the user's symbolic links that lead to it), and
///        never writing where another user's link or file in a shared folder
///        would lead.
///
/// The content goes to a new file beside the destination, synced and renamed
/// over it once complete, and the rename synced with its folder, so that the
/// name holds the complete new file or what it held before, also after a
/// crash. Where a new file cannot take the destination's place exactly, the
/// destination is written in place instead: under an exclusive lock for the
/// whole write, so that two writers take turns, synced at the end, and cut
/// to length 0 if the write fails, so that no partial content stays under
/// its name. With the termination handlers of SignalCleanup.h installed, an
/// interrupted write is cleaned up the same way.
#pragma once

#include "platform/FileAttributes.h"
#include "platform/WriteTarget.h"

#include <cstdio>
#include <string>

namespace platform {

/// One rewrite of a file: open, write the content to stream(), finish.
/// Destroyed without a finish that succeeded, it is abandoned.
///
/// The content reaches the name by a new file renamed into place (nothing
/// was there), by a new file that takes the replaced file's attributes, or
/// in place. In place: a regular file with more than one hard link, in a
/// folder that does not let the process create or replace a file, whose
/// attributes a new file cannot carry exactly (an owner or group the process
/// may not give, an attribute it may not read or set), or that cannot be
/// renamed over (a mount point, EBUSY or EXDEV); and a device.
class FileRewrite {
public:
    FileRewrite() = default;
    ~FileRewrite();
    FileRewrite(const FileRewrite&) = delete;
    FileRewrite& operator=(const FileRewrite&) = delete;

    /// Opens the destination `path` for new content. Symbolic links are
    /// followed to the file they lead to, existing or not, and stay; in a
    /// sticky folder that every user may write, only links and files of the
    /// process's user or of the folder's owner are followed or written
    /// (see WriteTarget.h). An existing file must be writable by the
    /// process; that is asked of the system, the file is not opened for
    /// writing to find out.
    /// @return 0; otherwise the error number, and nothing was written:
    ///         EACCES (a file or folder the process may not write, another
    ///         user's link or file in a shared folder), ENXIO (a named pipe
    ///         or a socket, which cannot hold a file written with seeks),
    ///         EISDIR, ELOOP (links without end), EAGAIN (the name changed
    ///         while it was checked), EINVAL (a null or empty path).
    int open(const char* path);

    /// The stream for the content ("wb", unbuffered); null unless open.
    std::FILE* stream() const { return file_; }

    /// Puts the written content under the destination's name: the new file
    /// is given the old file's permission bits, synced and renamed over it,
    /// and the folder synced; written in place, the file is synced and
    /// closed.
    /// @return 0; otherwise the error number, and the rewrite is abandoned
    ///         (after a rename, a folder that failed to sync).
    int finish();

    /// Gives the rewrite up: a new file is removed, a regular file written
    /// in place is cut to length 0. Nothing happens when it is not open.
    void abandon();

private:
    // How the content reaches the destination's name.
    enum class Way {
        None,         // not open
        NewFile,      // no file was there: a new file, renamed into place
        Replacement,  // a new file with the old one's attributes, renamed
                      // over it
        InPlace,      // the destination itself
    };

    int openReplacement(bool& inPlace);
    int openBeside(unsigned mode);
    std::FILE* openInPlace(int& error);
    int finishInPlace();
    int finishBeside();
    int copyIntoPlace();
    void removeNewFile();

    Way way_ = Way::None;
    std::FILE* file_ = nullptr;
    WriteTarget target_;
    std::string temporary_;  // the new file's name in the target's folder
    bool regular_ = false;   // written in place: a regular file (locked,
                             // synced, cut on failure), not a device
    FileAttributes kept_;    // the replaced file's
};

} // namespace platform
