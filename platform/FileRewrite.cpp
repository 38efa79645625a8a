// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileRewrite.cpp
/// @brief stat, open for writing, fchown and fchmod, ftruncate; the new file
///        and the rename come from FileReplacement.
#include "platform/FileRewrite.h"

#include "platform/FileReplacement.h"
#include "platform/SignalCleanup.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The folder part of a name: "." when it has none.
std::string folderOf(const std::string& name)
{
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    return name.substr(0, slash == 0 ? 1 : slash);
}

// Whether a rename may replace the file in its folder. A sticky folder (as
// /tmp) lets only the file's owner or the folder's replace or remove a file.
bool folderLetsReplace(const std::string& target, const struct stat& file)
{
    struct stat folder;
    if (::stat(folderOf(target).c_str(), &folder) != 0) return true;  // the new file's create will tell
    if ((folder.st_mode & S_ISVTX) == 0) return true;
    const uid_t self = ::geteuid();
    return file.st_uid == self || folder.st_uid == self;
}

// Gives the new file the owner, group and permission bits of the file it
// replaces, as far as the process may. The owner comes first, as a change of
// owner clears the set-id bits. Where the system refuses the owner (or the
// group), the file stays the process's, as a plain create makes it, and the
// set-user-id (set-group-id) bit is dropped: a set-id bit lends its owner's
// rights, and that owner is no longer the one who set it.
int keepAttributes(int fd, uid_t owner, gid_t group, mode_t mode)
{
    if (::fchown(fd, owner, group) != 0 && ::fchown(fd, static_cast<uid_t>(-1), group) != 0) {
        // Neither: the owner and group of a plain create stay.
    }
    struct stat now;
    if (::fstat(fd, &now) != 0) return errno;
    if (now.st_uid != owner) mode &= ~static_cast<mode_t>(S_ISUID);
    if (now.st_gid != group) mode &= ~static_cast<mode_t>(S_ISGID);
    return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// A stream without a buffer of its own over the descriptor: what is written
// reaches the file at once, so nothing is left to write after a cut.
std::FILE* unbufferedStream(int fd)
{
    std::FILE* file = ::fdopen(fd, "wb");
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

} // namespace

FileRewrite::~FileRewrite() { abandon(); }

int FileRewrite::open(const char* path)
{
    abandon();
    if (path == nullptr || *path == '\0') return EINVAL;
    int error = replacementTarget(path, target_);
    if (error != 0) return error;

    struct stat existing;
    if (::stat(target_.c_str(), &existing) != 0) {
        if (errno != ENOENT) return errno;
        way_ = Way::NewFile;
        return openBeside(0666);
    }
    if (!S_ISREG(existing.st_mode)) {
        // A device or a named pipe has no content to keep and cannot be
        // renamed over: it is written as a plain open for writing does.
        const int fd = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
        return fd < 0 ? errno : openInPlace(fd, false);
    }

    // Opened for writing, not truncated: the system decides whether the
    // process may write the file (its bits, an ACL, root's rights) and
    // leaves it as it is.
    const int fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    if (::fstat(fd, &existing) != 0) {
        error = errno;
        ::close(fd);
        return error;
    }
    if (S_ISREG(existing.st_mode) && existing.st_nlink == 1 && folderLetsReplace(target_, existing)) {
        way_ = Way::Replacement;
        mode_ = existing.st_mode & 07777;
        owner_ = existing.st_uid;
        group_ = existing.st_gid;
        // Readable by the process alone until it takes the old file's bits.
        error = openBeside(0600);
        if (error != EACCES && error != EPERM) {
            ::close(fd);
            return error;
        }
        // The folder does not let the process create a file.
    }
    return openInPlace(fd, S_ISREG(existing.st_mode));
}

int FileRewrite::openBeside(unsigned mode)
{
    // Held from before the file exists until the handlers know its name.
    const TerminationSignalsHeld held;
    std::FILE* file = createFileBeside(target_.c_str(), temporary_, mode);
    if (file == nullptr) {
        way_ = Way::None;
        return errno;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    removeOnTermination(temporary_.c_str());
    file_ = file;
    return 0;
}

int FileRewrite::openInPlace(int fd, bool regular)
{
    std::FILE* file = unbufferedStream(fd);
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        way_ = Way::None;
        return error;
    }
    way_ = Way::InPlace;
    file_ = file;
    cutOnFailure_ = regular;
    if (regular) {
        cutOnTermination(fd);
        if (::ftruncate(fd, 0) != 0) {
            const int error = errno;
            abandon();
            return error;
        }
    }
    return 0;
}

int FileRewrite::finish()
{
    if (way_ == Way::None) return EINVAL;
    int error = std::fflush(file_) == 0 ? 0 : errno;
    if (error == 0 && way_ == Way::Replacement) {
        error = keepAttributes(::fileno(file_), static_cast<uid_t>(owner_), static_cast<gid_t>(group_),
                               static_cast<mode_t>(mode_));
    }
    if (error != 0) {
        abandon();
        return error;
    }

    if (way_ == Way::InPlace) {
        // Forgotten by the handlers before the descriptor is closed, as its
        // number may be reused at once.
        cutOnTermination(-1);
        std::FILE* file = file_;
        file_ = nullptr;
        way_ = Way::None;
        // The last bytes may only fail to reach the disk at close.
        if (std::fclose(file) == 0) return 0;
        error = errno;
        if (cutOnFailure_ && ::truncate(target_.c_str(), 0) != 0) {
            // Nothing more to do: the error is reported.
        }
        return error;
    }

    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) {
        error = errno;
        abandon();
        return error;
    }
    {
        const TerminationSignalsHeld held;
        error = replaceFile(temporary_.c_str(), target_.c_str());
        if (error == 0) {
            removeOnTermination(nullptr);
            temporary_.clear();
            way_ = Way::None;
        }
    }
    if (error != 0) abandon();
    return error;
}

void FileRewrite::abandon()
{
    if (way_ == Way::InPlace) {
        if (cutOnFailure_ && file_ != nullptr && ::ftruncate(::fileno(file_), 0) != 0) {
            // A file that cannot be cut stays as the failed write left it.
        }
        cutOnTermination(-1);
        if (file_ != nullptr) std::fclose(file_);
    } else if (way_ != Way::None) {
        if (file_ != nullptr) std::fclose(file_);
        const TerminationSignalsHeld held;
        ::unlink(temporary_.c_str());
        removeOnTermination(nullptr);
    }
    way_ = Way::None;
    file_ = nullptr;
    temporary_.clear();
    cutOnFailure_ = false;
}

} // namespace platform
