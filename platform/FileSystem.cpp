// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileSystem.cpp
/// @brief File and folder calls over POSIX and Linux system calls.
#include "platform/FileSystem.h"

#include "platform/DescriptorWrite.h"
#include "platform/EnvironmentVariable.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

void fillStatus(const struct stat& st, FileStatus& out)
{
    out.isDirectory = S_ISDIR(st.st_mode);
    out.isRegular = S_ISREG(st.st_mode);
    out.isSymbolicLink = S_ISLNK(st.st_mode);
    out.size = static_cast<int64_t>(st.st_size);
    out.accessTime = static_cast<int64_t>(st.st_atim.tv_sec);
    out.modificationTime = static_cast<int64_t>(st.st_mtim.tv_sec);
    out.device = static_cast<uint64_t>(st.st_dev);
    out.inode = static_cast<uint64_t>(st.st_ino);
    // The mask 07777 keeps the permission, set-id and sticky bits and drops the file type; the
    // times keep whole seconds only.
    out.mode = static_cast<uint32_t>(st.st_mode & 07777);
    out.owner = static_cast<uint32_t>(st.st_uid);
}

// The status of path through stat or lstat; 0 or errno.
int statusBy(int (*call)(const char*, struct stat*), const char* path, FileStatus& out)
{
    if (path == nullptr) return EINVAL;
    struct stat st;
    // errno is read at once, before any other call could change it; out stays untouched on
    // failure.
    if (call(path, &st) != 0) return errno;
    fillStatus(st, out);
    return 0;
}

int resultOf(int systemResult) { return systemResult == 0 ? 0 : errno; }

// The no-replace rename for file systems that do not offer RENAME_NOREPLACE:
// a hard link (which never replaces) and an unlink for files, a checked
// rename for folders.
int renameByLink(const char* from, const char* to)
{
    struct stat st;
    // lstat is used so that a symbolic link is moved as itself, not the file it points to.
    if (::lstat(from, &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        // link fails with EEXIST when to exists, which gives the no-replace rule for files.
        if (::link(from, to) != 0) return errno;
        if (::unlink(from) != 0) {
            const int error = errno;
            ::unlink(to);
            return error;
        }
        return 0;
    }
    // A folder cannot be hard-linked, so an existing to is looked up first and answered with
    // EEXIST.
    if (::lstat(to, &st) == 0) return EEXIST;
    return resultOf(::rename(from, to));
}

} // namespace

int fileStatus(const char* path, FileStatus& out) { return statusBy(::stat, path, out); }

int linkStatus(const char* path, FileStatus& out) { return statusBy(::lstat, path, out); }

int streamStatus(std::FILE* file, FileStatus& out)
{
    if (file == nullptr) return EINVAL;
    const int fd = ::fileno(file);
    if (fd < 0) return errno;
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    fillStatus(st, out);
    return 0;
}

int removeFile(const char* path) { return path == nullptr ? EINVAL : resultOf(::unlink(path)); }

int removeDirectory(const char* path) { return path == nullptr ? EINVAL : resultOf(::rmdir(path)); }

int makeDirectory(const char* path, uint32_t mode)
{
    return path == nullptr ? EINVAL : resultOf(::mkdir(path, static_cast<mode_t>(mode)));
}

int renameNoReplace(const char* from, const char* to)
{
    if (from == nullptr || to == nullptr) return EINVAL;
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    // EINVAL also stands for "flag not supported by this file system".
    if (error == EINVAL || error == ENOSYS) return renameByLink(from, to);
    return error;
}

int moveFile(const char* from, const char* to)
{
    const int error = renameNoReplace(from, to);
    // Only EXDEV leads on to a copy; success and every other error are returned as renameNoReplace
    // gave them.
    if (error != EXDEV) return error;
    struct stat st;
    if (::lstat(from, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EXDEV;  // folders and links move within a file system only
    // overwrite false opens to with O_EXCL, so an existing destination gives EEXIST instead of
    // being replaced.
    if (const int copyError = copyFile(from, to, false)) return copyError;
    if (::unlink(from) != 0) {
        const int unlinkError = errno;
        ::unlink(to);
        return unlinkError;
    }
    return 0;
}

int copyFile(const char* from, const char* to, bool overwrite)
{
    if (from == nullptr || to == nullptr) return EINVAL;
    const int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat source;
    if (::fstat(in, &source) != 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    if (S_ISDIR(source.st_mode)) {
        ::close(in);
        return EISDIR;
    }
    // Checked before the destination is opened: truncating it would destroy
    // the source when both names reach the same file.
    struct stat existing;
    // A destination that does not exist yet skips the check; one that reaches the source's device
    // and inode by any name is refused before it is truncated.
    if (::stat(to, &existing) == 0 && existing.st_dev == source.st_dev &&
        existing.st_ino == source.st_ino) {
        ::close(in);
        return EINVAL;
    }
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
    // The bits given at creation are reduced by the umask, so the fchmod below sets them exactly
    // for a regular file.
    const int out = ::open(to, flags, static_cast<mode_t>(source.st_mode & 0777));
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    struct stat target;
    int error = ::fstat(out, &target) != 0 ? errno : 0;
    // A destination that is not a regular file, such as a device, only receives the content: no
    // mode, no times, and it is never unlinked.
    const bool regular = error == 0 && S_ISREG(target.st_mode);
    if (error == 0) error = copyContents(in, out);
    if (error == 0 && regular) {
        const struct timespec times[2] = {source.st_atim, source.st_mtim};
        if (::fchmod(out, source.st_mode & 0777) != 0 || ::futimens(out, times) != 0) error = errno;
    }
    // The last buffered data may only fail to reach the disk at close.
    if (::close(out) != 0 && error == 0) error = errno;
    ::close(in);
    // Only a file that this call created with O_EXCL is removed; with overwrite, a partly written
    // existing file stays as it is.
    if (error != 0 && !overwrite && regular) ::unlink(to);
    return error;
}

int setModificationTime(const char* path, int64_t seconds)
{
    if (path == nullptr) return EINVAL;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is, and tv_sec is then ignored.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = 0;
    // A flags value of 0 follows symbolic links, so the time set is that of the file the link
    // leads to.
    return resultOf(::utimensat(AT_FDCWD, path, times, 0));
}

int createExclusiveFile(const char* path, const char* data, size_t size)
{
    if (path == nullptr) return EINVAL;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    // A size of 0 skips the write, so data may be null then; the file is still created empty.
    int error = size > 0 ? writeAll(fd, data, size) : 0;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) ::unlink(path);
    return error;
}

std::string temporaryDirectory()
{
    std::string dir;
    // An empty TMPDIR counts as unset and falls back to "/tmp".
    if (readEnvironmentVariable("TMPDIR", dir) && !dir.empty()) return dir;
    return "/tmp";
}

const char* errorDescription(int code) { return ::strerrordesc_np(code); }

} // namespace platform
