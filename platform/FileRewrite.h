// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileRewrite.h
/// @brief Writing the whole content of a file under its name.
///
/// The rules this code keeps:
/// - Where: the name is walked by WriteTarget, whose folder rules decide
///   which links are followed and which files may be written. An existing
///   file is written only where the system says the process may write it
///   (asked, not tried); a folder, a named pipe or a socket never.
/// - How, decided before a byte of the content is written: a regular file
///   with one link, not a mount point, in a folder that lets the process
///   create and replace a file (not a sticky folder that forbids it, not an
///   append-only one), is replaced by a new file that already
///   carries its owner, group, extended attributes and bits, less what a
///   write by this process would drop (FileAttributes::dropWhatAWriteDrops).
///   Where the system refuses any of it (attributesRefused in FileAttributes.h),
///   the file is written in place; a device and a file with other links are
///   too. Any other failure on the way fails the rewrite, the old file
///   untouched.
/// - A new file: synced, renamed over the name, the folder synced. A rename
///   that fails fails the rewrite and keeps the old file; nothing is ever
///   copied over it. Where no file was there, in an append-only folder
///   (which lets nothing be removed), the new file has no name until it is
///   complete and is then linked in under the name; where the file system
///   cannot make a file without a name, the rewrite is refused (EPERM)
///   before anything is made.
/// - Never a file that the caller names as not to be written (the
///   converter's sources, a FileSet: by the place of their names and by
///   their files): compared on this walk, where the way is chosen, and for
///   a file written in place again on the walk made once it is locked,
///   before it is cut.
/// - In place: under an exclusive lock of both kinds (fcntl and flock, see
///   LockWait), taken before the file is cut and held to the end, waited
///   for within FileLock's bound. Once it is taken, the whole name is
///   walked again by the same rules, and must still end in the same folder
///   at the locked file (the same device and inode, and a link count above
///   0); where the lock's holder changed any part of the name meanwhile (the
///   file replaced or removed, a link on the way pointed elsewhere, a folder
///   renamed away), the lock is let go and the way chosen again from a new
///   walk, within the same bound. A file that the name no longer leads to is
///   never cut. The file rules are then applied again to the file as it is
///   (the process's right to write it, the shared-folder rule, the files
///   not to be written): its holder may have made it read-only meanwhile,
///   and the descriptor, opened before the wait, would still write it. Then
///   synced; cut to length 0 when the write fails.
/// - Once the content is complete and synced (a new file renamed into
///   place, its folder synced), the name is walked once more by the same
///   rules and must end in the same folder at the file written; where it
///   no longer does (the name moved away, a folder renamed and made anew
///   during the write), the rewrite fails and touches neither what is
///   under the name now nor the file written (see nameMoved()). A change
///   after that walk goes unnoticed.
/// - An abandoned rewrite removes its new file; with the handlers of
///   SignalCleanup.h, an interrupted one does too. A file without a name
///   goes with its last descriptor, a signal's end included.
#pragma once

#include "platform/FileAttributes.h"
#include "platform/FileLock.h"
#include "platform/FileOpen.h"
#include "platform/FileSet.h"
#include "platform/WriteTarget.h"

#include <cstdio>
#include <functional>
#include <string>

namespace platform {

/// A seam for tests: `call`, when set, runs at the start of every
/// FileRewrite::open with its path, before the name is walked, as a change
/// made to the name just before a write would (null: nothing runs).
using RewriteOpenCall = void (*)(const char* path);
void setRewriteOpenCall(RewriteOpenCall call);

/// One rewrite of a file: open, write the content to stream(), finish.
/// Destroyed without a finish that succeeded, it is abandoned.
class FileRewrite {
public:
    FileRewrite() = default;
    ~FileRewrite();
    FileRewrite(const FileRewrite&) = delete;
    FileRewrite& operator=(const FileRewrite&) = delete;

    /// Opens the destination `path` for new content, deciding how it
    /// reaches the name. Symbolic links are followed to the file they lead
    /// to, existing or not, and stay.
    /// @param lockWaiting called once when a file to be written in place has
    ///        been locked by another holder for lockWaitTimes().notice
    /// @param notThese when set, the files that must not be written: a name
    ///        that FileSet::reaches finds, on any walk of this rewrite, is
    ///        refused
    /// @return 0; otherwise the error number, and nothing was written:
    ///         EACCES (a file or folder the process may not write, another
    ///         user's link, file or named pipe in a shared folder, a link
    ///         on /proc), ENXIO (a named pipe
    ///         or a socket, which cannot hold a file written with seeks),
    ///         EISDIR, ELOOP (links without end, or a link on a mount made
    ///         nosymfollow), EAGAIN (the name changed while it was checked,
    ///         or kept leading to another file than the one locked until the
    ///         limit), EINVAL (a null or empty path, or a name that leads to
    ///         a file of `notThese`), ETIMEDOUT (another holder kept its lock past
    ///         lockWaitTimes().limit), EPERM (a new name in an append-only
    ///         folder on a file system that cannot make a file without a
    ///         name), or the system's failure while the old file's
    ///         attributes were read or given (EIO, ENOSPC, EDQUOT).
    int open(const char* path, const std::function<void()>& lockWaiting = {},
             const FileSet* notThese = nullptr);

    /// The stream for the content ("wb", unbuffered); null unless open.
    std::FILE* stream() const { return file_; }

    /// Puts the written content under the destination's name: the new file
    /// is synced and renamed over it, and the folder synced; written in
    /// place, the file is synced. The name is then walked once more, and
    /// must still lead to the file written.
    /// @return 0; otherwise the error number, and the rewrite is abandoned
    ///         (after a rename, a folder that failed to sync: see named());
    ///         ESTALE when the content is complete and synced but the name
    ///         no longer leads to it (see nameMoved()).
    int finish();

    /// After a finish that failed: whether the new file is under the
    /// destination's name all the same, the failure having come after its
    /// rename (the folder's sync), so that the name may not survive a crash
    /// of the system.
    bool named() const { return named_; }

    /// After a finish that failed: whether the content was complete and
    /// synced, but the name, walked once more, no longer led to the file that
    /// holds it (the name moved away or taken by another file, a folder on
    /// the way renamed and made anew). That file keeps the content, and
    /// what is under the name is left as it is.
    bool nameMoved() const { return moved_; }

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
        UnnamedFile,  // no file was there, in a folder that lets nothing be
                      // removed: a file without a name, named once complete
    };

    // What stillNamed returns for a locked file that the name no longer
    // leads to: the name is walked again.
    static constexpr int kNameMoved = -1;

    int openOnce(LockWait& wait, const FileSet* notThese);
    int openReplacement(bool& inPlace);
    int openNewFile();
    int openBeside(unsigned mode);
    std::FILE* openInPlace(int& error, LockWait& wait, const FileSet* notThese);
    int stillNamed(int fd, const FileSet* notThese) const;
    // Walks the name again into `again`: 0 when it ends in the chosen folder
    // at `file`, kNameMoved when it leads elsewhere or to nothing, or the
    // walk's refusal.
    int walkAgain(WriteTarget& again, const struct stat& file) const;
    // 0 when the name still leads to `written`, else ESTALE.
    int stillLeadsTo(const struct stat& written) const;
    int finishInPlace();
    int finishBeside();
    void removeNewFile();

    Way way_ = Way::None;
    std::FILE* file_ = nullptr;
    std::string path_;  // the destination as given, walked again
    WriteTarget target_;
    std::string temporary_;  // the new file's name in the target's folder
    bool regular_ = false;   // written in place: a regular file (locked,
                             // synced, cut on failure), not a device
    FileAttributes kept_;    // the replaced file's, as the new file takes them
    bool named_ = false;     // see named()
    bool moved_ = false;     // see nameMoved()
};

} // namespace platform
