// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileRewrite.h
/// @brief Writing the whole content of a file under its name, keeping what
///        the user had: its permission bits, owner and group, its other hard
///        links, the symbolic links that lead to it.
///
/// The content goes to a new file beside the destination, renamed over it
/// once complete, so that the name holds the complete new file or what it
/// held before. Where a new file cannot take the destination's place without
/// losing something, the destination is written in place instead, and a
/// failed write cuts it to length 0, so that no partial content stays under
/// its name. With the termination handlers of SignalCleanup.h installed, an
/// interrupted write is cleaned up the same way.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

/// One rewrite of a file: open, write the content to stream(), finish.
/// Destroyed without a finish that succeeded, it is abandoned. The content
/// reaches the name by a new file renamed into place (nothing was there),
/// by a new file that takes the replaced file's permission bits, and its
/// owner and group where the process may set them, or in place: a regular
/// file with more than one hard link, or in a folder that does not let the
/// process create or replace a file, and a file that is not a regular one
/// (a device, a named pipe).
class FileRewrite {
public:
    FileRewrite() = default;
    ~FileRewrite();
    FileRewrite(const FileRewrite&) = delete;
    FileRewrite& operator=(const FileRewrite&) = delete;

    /// Opens the destination `path` for new content. A symbolic link (or a
    /// chain of them) is followed to the file it leads to, existing or not;
    /// the links stay. An existing regular file must be writable by the
    /// process (it is opened for writing, not truncated, to find out).
    /// @return 0; otherwise the error number, and the destination is as it
    ///         was (EACCES: a file or folder the process may not write;
    ///         ELOOP: links without end; EINVAL: a null or empty path).
    int open(const char* path);

    /// The stream for the content ("wb"); null unless open.
    std::FILE* stream() const { return file_; }

    /// Puts the written content under the destination's name: the new file
    /// is flushed, given the old file's attributes, closed and renamed over
    /// it; written in place, the file is flushed and closed.
    /// @return 0; otherwise the error number, and the rewrite is abandoned.
    int finish();

    /// Gives the rewrite up: a new file is removed, a regular file written
    /// in place is cut to length 0. Nothing happens when it is not open.
    void abandon();

private:
    // How the content reaches the destination's name.
    enum class Way {
        None,         // not open
        NewFile,      // no file was there: a new file, renamed into place
        Replacement,  // a new file that takes the old one's permission
                      // bits, and its owner and group where the process
                      // may set them, renamed over it
        InPlace,      // the destination itself: a regular file with
                      // more than one hard link, or in a folder that does
                      // not let the process create or replace a file there;
                      // or not a regular file (a device, a named pipe)
    };

    int openInPlace(int descriptor, bool regular);
    int openBeside(unsigned mode);

    Way way_ = Way::None;
    std::FILE* file_ = nullptr;
    std::string target_;     // the file the name leads to
    std::string temporary_;  // the new file beside it
    bool cutOnFailure_ = false;
    // The replaced file's attributes.
    unsigned mode_ = 0;
    unsigned owner_ = 0;
    unsigned group_ = 0;
};

} // namespace platform
