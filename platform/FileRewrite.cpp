// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileRewrite.cpp
/// @brief faccessat, openat with O_NOFOLLOW checked against the walked name,
///        an exclusive whole-file lock and ftruncate for a write in place;
///        the new file, the rename and the syncs come from FileReplacement.
#include "platform/FileRewrite.h"

#include "platform/DescriptorWrite.h"
#include "platform/FileLock.h"
#include "platform/FileReplacement.h"
#include "platform/SignalCleanup.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

// A stream without a buffer of its own over the descriptor: what is written
// reaches the file at once, so nothing is left to write after a cut.
std::FILE* unbufferedStream(int fd)
{
    std::FILE* file = ::fdopen(fd, "wb");
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

// errno, or EIO where a failed call left none.
int lastError() { return errno != 0 ? errno : EIO; }

} // namespace

FileRewrite::~FileRewrite() { abandon(); }

int FileRewrite::open(const char* path)
{
    abandon();
    if (path == nullptr || *path == '\0') return EINVAL;
    int error = target_.resolve(path);
    if (error != 0) return error;
    if (!target_.exists()) {
        way_ = Way::NewFile;
        error = openBeside(0666);
        if (error != 0) abandon();
        return error;
    }

    const struct stat& existing = target_.status();
    if (S_ISDIR(existing.st_mode)) error = EISDIR;
    // The writer seeks, which a pipe or a socket cannot; opening a pipe
    // would also wait for a reader, or hand the content to one.
    else if (S_ISFIFO(existing.st_mode) || S_ISSOCK(existing.st_mode)) error = ENXIO;
    // Another user's file in a shared folder stays theirs.
    else if (!trustedInFolder(target_.folderStatus(), existing)) error = EACCES;
    // The system decides whether the process may write the file (its bits,
    // an access control list, root's rights); asked, not tried by opening
    // it for writing, which a watcher of the folder would see as a write.
    else if (::faccessat(target_.folder(), target_.name().c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        error = errno;
    if (error != 0) {
        abandon();
        return error;
    }

    bool inPlace = true;
    if (S_ISREG(existing.st_mode) && existing.st_nlink == 1 &&
        stickyFolderRule(target_.folderStatus(), existing) == InFolder::Replace) {
        error = openReplacement(inPlace);
    }
    if (error == 0 && inPlace) {
        std::FILE* file = openInPlace(error);
        if (file != nullptr) {
            way_ = Way::InPlace;
            file_ = file;
            regular_ = S_ISREG(existing.st_mode);
        }
    }
    if (error != 0) abandon();
    return error;
}

int FileRewrite::openReplacement(bool& inPlace)
{
    inPlace = true;
    // The attributes come from the file that was checked, read through a
    // descriptor that is known to be it.
    const int old = ::openat(target_.folder(), target_.name().c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old < 0) return errno == EACCES ? 0 : errno;  // unreadable: its attributes cannot be copied
    if (!sameFile(old, target_.status())) {
        ::close(old);
        return EAGAIN;
    }
    const int unread = kept_.read(old);
    ::close(old);
    if (unread != 0) return 0;

    // Readable by the process alone until it takes the old file's bits.
    int error = openBeside(0600);
    if (error == EACCES || error == EPERM) return 0;  // the folder does not let the process create a file
    if (error != 0) return error;
    if (kept_.giveOwnership(::fileno(file_)) != 0) {
        // An owner, group or attribute the new file cannot carry.
        removeNewFile();
        return 0;
    }
    way_ = Way::Replacement;
    inPlace = false;
    return 0;
}

int FileRewrite::openBeside(unsigned mode)
{
    // Held from before the file exists until the handlers know its name.
    const TerminationSignalsHeld held;
    const int fd = createFileBeside(target_.folder(), target_.name(), temporary_, mode);
    if (fd < 0) return lastError();
    std::FILE* file = unbufferedStream(fd);
    if (file == nullptr) {
        const int error = lastError();
        ::close(fd);
        ::unlinkat(target_.folder(), temporary_.c_str(), 0);
        temporary_.clear();
        return error;
    }
    removeOnTermination(target_.folder(), temporary_.c_str());
    file_ = file;
    return 0;
}

std::FILE* FileRewrite::openInPlace(int& error)
{
    const struct stat& checked = target_.status();
    // The file opened is the one checked: a link swapped in is not followed
    // (O_NOFOLLOW), another file is told by its identity, and a named pipe
    // swapped in cannot hold the open up (O_NONBLOCK).
    const int fd = ::openat(target_.folder(), target_.name().c_str(),
                            O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (!sameFile(fd, checked) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = flags < 0 ? lastError() : EAGAIN;
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = unbufferedStream(fd);
    if (file == nullptr) {
        error = lastError();
        ::close(fd);
        return nullptr;
    }
    if (S_ISREG(checked.st_mode)) {
        // Held until the file is closed: a second writer in place waits
        // for the first instead of interleaving with it. Only then is the
        // file cut, and named to the handlers.
        if (!lockWholeFile(file, true)) {
            error = lastError();
            std::fclose(file);
            return nullptr;
        }
        cutOnTermination(fd);
        if (::ftruncate(fd, 0) != 0) {
            error = lastError();
            cutOnTermination(-1);
            std::fclose(file);
            return nullptr;
        }
    }
    return file;
}

int FileRewrite::finish()
{
    if (way_ == Way::None) return EINVAL;
    int error = std::fflush(file_) == 0 ? 0 : lastError();
    if (error == 0) error = way_ == Way::InPlace ? finishInPlace() : finishBeside();
    if (error != 0) abandon();
    return error;
}

int FileRewrite::finishInPlace()
{
    if (regular_) {
        if (const int error = syncToDisk(::fileno(file_))) return error;
    }
    // Forgotten by the handlers before the descriptor is closed, as its
    // number may be reused at once.
    cutOnTermination(-1);
    std::FILE* file = std::exchange(file_, nullptr);
    way_ = Way::None;
    target_.clear();
    return std::fclose(file) == 0 ? 0 : lastError();
}

int FileRewrite::finishBeside()
{
    const int fd = ::fileno(file_);
    // The bits only now: a write by a user other than root clears the
    // set-id bits.
    if (way_ == Way::Replacement && kept_.giveMode(fd) != 0) return copyIntoPlace();
    if (const int error = syncToDisk(fd)) return error;
    int error = 0;
    {
        // A rename never follows a link under the name it replaces: what
        // another user may have planted there meanwhile is replaced, or the
        // rename refused (a sticky folder), never written.
        const TerminationSignalsHeld held;
        error = replaceFileIn(target_.folder(), temporary_, target_.name());
        if (error == 0) {
            removeOnTermination(-1, nullptr);
            temporary_.clear();
        }
    }
    // A file mounted over the name, or one on another file system, cannot be
    // renamed over; it can still be written, as a copy writes it.
    if (way_ == Way::Replacement && (error == EBUSY || error == EXDEV)) return copyIntoPlace();
    if (error != 0) return error;

    std::FILE* file = std::exchange(file_, nullptr);
    way_ = Way::None;
    error = std::fclose(file) == 0 ? 0 : lastError();
    // The rename reaches the disk with its folder. A folder the process may
    // not read cannot be synced; its rename still leaves either file.
    if (target_.folderSyncs()) {
        const int synced = syncToDisk(target_.folder());
        if (error == 0) error = synced;
    }
    target_.clear();
    return error;
}

int FileRewrite::copyIntoPlace()
{
    int error = 0;
    std::FILE* destination = openInPlace(error);
    if (destination == nullptr) return error;
    const int to = ::fileno(destination);
    // The new file's stream has no buffer and was flushed: its descriptor
    // is all there is to rewind.
    const int from = ::fileno(file_);
    error = ::lseek(from, 0, SEEK_SET) == 0 ? copyContents(from, to) : lastError();
    if (error == 0) error = syncToDisk(to);
    if (error != 0 && ::ftruncate(to, 0) != 0) {
        // A file that cannot be cut stays as the failed write left it.
    }
    cutOnTermination(-1);
    if (std::fclose(destination) != 0 && error == 0) error = lastError();
    if (error == 0) {
        removeNewFile();
        way_ = Way::None;
        target_.clear();
    }
    return error;
}

void FileRewrite::removeNewFile()
{
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (temporary_.empty()) return;
    const TerminationSignalsHeld held;
    ::unlinkat(target_.folder(), temporary_.c_str(), 0);
    removeOnTermination(-1, nullptr);
    temporary_.clear();
}

void FileRewrite::abandon()
{
    if (way_ == Way::InPlace) {
        if (regular_ && file_ != nullptr && ::ftruncate(::fileno(file_), 0) != 0) {
            // A file that cannot be cut stays as the failed write left it.
        }
        cutOnTermination(-1);
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
    } else {
        removeNewFile();
    }
    way_ = Way::None;
    regular_ = false;
    target_.clear();
}

} // namespace platform
