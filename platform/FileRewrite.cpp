// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileRewrite.cpp
/// @brief faccessat, openat with O_NOFOLLOW checked against the walked name,
///        an exclusive whole-file lock waited for within a bound, a second
///        walk of the name against fstat on the locked descriptor, and
///        ftruncate for a write in place; the new file (named or not), the
///        mount and append-only checks, the rename or link and the syncs
///        come from FileReplacement, the attributes from FileAttributes.
#include "platform/FileRewrite.h"

#include "platform/Descriptor.h"
#include "platform/FileLock.h"
#include "platform/FileReplacement.h"
#include "platform/SignalCleanup.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

// A stream without a buffer of its own over the descriptor, which it then
// owns: what is written reaches the file at once, so nothing is left to
// write after a cut.
std::FILE* unbufferedStream(Descriptor& fd)
{
    std::FILE* file = ::fdopen(fd.get(), "wb");
    if (file == nullptr) return nullptr;
    fd.release();
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

// errno, or EIO where a failed call left none.
int lastError() { return errno != 0 ? errno : EIO; }

// The rules for the file that `target` found under the name, as it is at
// the moment of the call: 0 when the process may write it, else the error
// that refuses it.
int writableAsFound(const WriteTarget& target, const FileSet* notThese)
{
    const struct stat& existing = target.status();
    // Compared on the walk that the write itself makes: a link to the file,
    // or another hard link of it, made under the name before the walk is
    // found here.
    if (notThese != nullptr && notThese->reaches(target)) return EINVAL;
    if (S_ISDIR(existing.st_mode)) return EISDIR;
    // The writer seeks, which a pipe or a socket cannot; opening a pipe
    // would also wait for a reader, or hand the content to one.
    if (S_ISFIFO(existing.st_mode) || S_ISSOCK(existing.st_mode)) return ENXIO;
    // Another user's file in a shared folder stays theirs.
    if (!trustedInFolder(target.folderStatus(), existing)) return EACCES;
    // The system decides whether the process may write the file (its bits,
    // an access control list, root's rights); asked, not tried by opening
    // it for writing, which a watcher of the folder would see as a write.
    if (::faccessat(target.folder(), target.name().c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        return lastError();
    return 0;
}

std::atomic<RewriteOpenCall> gOpenCall{nullptr};

} // namespace

void setRewriteOpenCall(RewriteOpenCall call) { gOpenCall.store(call); }

FileRewrite::~FileRewrite() { abandon(); }

int FileRewrite::open(const char* path, const std::function<void()>& lockWaiting, const FileSet* notThese)
{
    abandon();
    moved_ = false;
    if (path == nullptr || *path == '\0') return EINVAL;
    if (const RewriteOpenCall call = gOpenCall.load()) call(path);
    path_ = path;
    // One wait for every walk: a name that no longer leads to the file whose
    // lock was taken is walked again, and how it is written chosen again,
    // until the wait's limit.
    LockWait wait(lockWaiting);
    for (;;) {
        const int error = openOnce(wait, notThese);
        if (error == kNameMoved) {
            abandon();
            if (!wait.over()) continue;
            return EAGAIN;
        }
        if (error != 0) abandon();
        return error;
    }
}

int FileRewrite::openOnce(LockWait& wait, const FileSet* notThese)
{
    int error = target_.resolve(path_.c_str());
    if (error != 0) return error;
    // Where the write is chosen, on the name as this walk found it.
    if (!target_.exists()) return notThese != nullptr && notThese->reaches(target_) ? EINVAL : openNewFile();
    error = writableAsFound(target_, notThese);
    if (error != 0) return error;

    const struct stat& existing = target_.status();
    bool inPlace = true;
    if (S_ISREG(existing.st_mode) && existing.st_nlink == 1 &&
        stickyFolderRule(target_.folderStatus(), existing) == InFolder::Replace) {
        error = openReplacement(inPlace);
    }
    if (error == 0 && inPlace) {
        std::FILE* file = openInPlace(error, wait, notThese);
        if (file != nullptr) {
            way_ = Way::InPlace;
            file_ = file;
            regular_ = S_ISREG(existing.st_mode);
        }
    }
    return error;
}

int FileRewrite::openReplacement(bool& inPlace)
{
    inPlace = true;
    // A folder that lets nothing be renamed over or removed would keep a new
    // file beside the old one for good: the old file is written in place.
    if (isAppendOnlyFolder(target_.folder())) return 0;
    // The attributes come from the file that was checked, read through a
    // descriptor that is known to be it.
    const Descriptor old(::openat(target_.folder(), target_.name().c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (old.get() < 0) return attributesRefused(errno) ? 0 : lastError();  // unreadable: in place
    if (!sameFile(old.get(), target_.status())) return EAGAIN;
    // A file mounted over the name cannot be renamed over: known now, it is
    // written in place before a new file takes room beside it.
    bool mounted = false;
    if (const int error = isMountPoint(target_.folder(), old.get(), mounted)) return error;
    if (mounted) return 0;
    if (const int error = kept_.read(old.get())) return attributesRefused(error) ? 0 : error;
    kept_.dropWhatAWriteDrops();

    // Readable by the process alone until it takes the old file's attributes.
    int error = openBeside(0600);
    if (attributesRefused(error)) return 0;  // the folder does not let the process create a file
    if (error != 0) return error;
    // All of them while the file is empty: a refusal still leaves the old
    // file to be written in place.
    error = kept_.give(::fileno(file_));
    if (error != 0) {
        removeNewFile();
        return attributesRefused(error) ? 0 : error;
    }
    way_ = Way::Replacement;
    inPlace = false;
    return 0;
}

int FileRewrite::openNewFile()
{
    way_ = Way::NewFile;
    if (!isAppendOnlyFolder(target_.folder())) return openBeside(0666);
    // A folder that lets nothing be removed would keep a failed frame's
    // file for good: the file has no name until it is complete, and a
    // signal or a failure leaves nothing. Where the file system cannot
    // make such a file, nothing is made.
    way_ = Way::UnnamedFile;
    Descriptor fd(createUnnamedFileIn(target_.folder(), 0666));
    if (fd.get() < 0) return errno == EOPNOTSUPP || errno == EISDIR ? EPERM : lastError();
    file_ = unbufferedStream(fd);
    return file_ != nullptr ? 0 : lastError();
}

int FileRewrite::openBeside(unsigned mode)
{
    // Held from before the file exists until the handlers know its name.
    const TerminationSignalsHeld held;
    Descriptor fd(createFileBeside(target_.folder(), target_.name(), temporary_, mode));
    if (fd.get() < 0) return lastError();
    std::FILE* file = unbufferedStream(fd);
    if (file == nullptr) {
        const int error = lastError();
        ::unlinkat(target_.folder(), temporary_.c_str(), 0);
        temporary_.clear();
        return error;
    }
    removeOnTermination(target_.folder(), temporary_.c_str());
    file_ = file;
    return 0;
}

std::FILE* FileRewrite::openInPlace(int& error, LockWait& wait, const FileSet* notThese)
{
    const struct stat& checked = target_.status();
    // The file opened is the one checked: a link swapped in is not followed
    // (O_NOFOLLOW), another file is told by its identity, and a named pipe
    // swapped in cannot hold the open up (O_NONBLOCK).
    Descriptor fd(::openat(target_.folder(), target_.name().c_str(),
                           O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        error = lastError();
        return nullptr;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (!sameFile(fd.get(), checked) || flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = flags < 0 ? lastError() : EAGAIN;
        return nullptr;
    }
    std::FILE* file = unbufferedStream(fd);
    if (file == nullptr) {
        error = lastError();
        return nullptr;
    }
    if (S_ISREG(checked.st_mode)) {
        // Held until the file is closed: a second writer in place waits
        // for the first instead of interleaving with it, and any other
        // holder for a bounded time. Only then is the file cut, and named
        // to the handlers.
        error = wait.lock(file, true);
        if (error == 0) error = stillNamed(::fileno(file), notThese);
        if (error != 0) {
            std::fclose(file);
            return nullptr;
        }
        cutOnTermination(::fileno(file));
        if (::ftruncate(::fileno(file), 0) != 0) {
            error = lastError();
            cutOnTermination(-1);
            std::fclose(file);
            return nullptr;
        }
    }
    return file;
}

int FileRewrite::stillNamed(int fd, const FileSet* notThese) const
{
    // The holder of a lock may have changed any part of the name before it
    // let the lock go: replaced the file by rename or removed its names,
    // pointed a link on the way elsewhere, renamed a folder away and made
    // another in its place. The lock taken is then on a file that the name
    // no longer leads to, and writing it would leave the name with what the
    // holder put there, or with nothing. As the system's own open would, the
    // whole name is walked again, by the first walk's rules.
    struct stat locked {};
    if (::fstat(fd, &locked) != 0) return lastError();
    if (locked.st_nlink == 0) return kNameMoved;
    WriteTarget again;
    if (const int error = walkAgain(again, locked)) return error;
    // The descriptor was opened before the wait, with the rights of that
    // moment; the holder may have taken them away since (made the file
    // read-only, given it to another user). The file rules are applied
    // again to the file as it is now, the sources among them, before a
    // byte of it is cut.
    return writableAsFound(again, notThese);
}

int FileRewrite::walkAgain(WriteTarget& again, const struct stat& file) const
{
    // A name removed is walked again; one that the walk refuses (a link
    // that may not be followed, a folder that may not be searched) fails the
    // rewrite at once, as the first walk would, rather than after the wait's
    // limit.
    if (const int error = again.resolve(path_.c_str())) return error == ENOENT ? kNameMoved : error;
    // The same folder too: the checks made on the first walk's folder (the
    // sticky-folder rule) hold for the file there.
    return again.exists() && sameIdentity(again.status(), file) &&
                   sameIdentity(again.folderStatus(), target_.folderStatus())
               ? 0
               : kNameMoved;
}

int FileRewrite::stillLeadsTo(const struct stat& written) const
{
    // Anything else that the walk finds, or a walk that no longer reaches
    // the folder, leaves the content where the name does not lead.
    WriteTarget again;
    return walkAgain(again, written) == 0 ? 0 : ESTALE;
}

int FileRewrite::finish()
{
    named_ = false;
    moved_ = false;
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
    // Complete and synced: the name is walked once more, the lock still
    // held. A file that the name no longer leads to (moved away during the
    // write, another put in its place) keeps the whole frame; it is neither
    // cut nor written again, and neither is what is under the name now.
    struct stat written {};
    const int named = ::fstat(::fileno(file_), &written) == 0 ? stillLeadsTo(written) : lastError();
    // Forgotten by the handlers before the descriptor is closed, as its
    // number may be reused at once.
    cutOnTermination(-1);
    std::FILE* file = std::exchange(file_, nullptr);
    way_ = Way::None;
    target_.clear();
    const int closed = std::fclose(file) == 0 ? 0 : lastError();
    if (named != 0) {
        moved_ = true;
        return named;
    }
    return closed;
}

int FileRewrite::finishBeside()
{
    if (const int error = syncToDisk(::fileno(file_))) return error;
    struct stat written {};
    if (::fstat(::fileno(file_), &written) != 0) return lastError();
    int error = 0;
    if (way_ == Way::UnnamedFile) {
        // Named once complete; a name that something else took meanwhile
        // is left to it, and the frame's file goes with its descriptor.
        error = nameFileIn(target_.folder(), ::fileno(file_), target_.name());
    } else {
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
    // The old file stays as it was: nothing copies a complete new file over
    // it, which would leave neither file where the copy fails.
    if (error != 0) return error;

    // The content is under the name from here on, whatever fails next.
    named_ = true;
    std::FILE* file = std::exchange(file_, nullptr);
    way_ = Way::None;
    error = std::fclose(file) == 0 ? 0 : lastError();
    // The new name reaches the disk with its folder. A folder the process
    // may not read cannot be synced; its rename still leaves either file.
    if (target_.folderSyncs()) {
        const int synced = syncToDisk(target_.folder());
        if (error == 0) error = synced;
    }
    // The rename went into the folder held open, which may have been
    // renamed away meanwhile, or the name taken by another file since: the
    // name is walked once more. Nothing under it is touched, nor the new
    // file wherever it went.
    const int named = stillLeadsTo(written);
    target_.clear();
    if (named != 0) {
        named_ = false;
        moved_ = true;
        return named;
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
