// SPDX-License-Identifier: Apache-2.0
/// @file platform/WriteTarget.cpp
/// @brief openat with O_PATH | O_NOFOLLOW one part at a time, fstat and
///        readlinkat on each part, fstatfs on each link (its file system's
///        type and its mount's flags), and the sticky-folder rule.
#include "platform/WriteTarget.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {
namespace {

// The links followed before giving up, as the system does (ELOOP).
constexpr int kMaxLinks = 40;

// Pushes the parts of `text` on `pending` so that its first part is on top
// (at the back). Empty parts and "." are left out: they name the folder they
// are in. ".." stays, to be walked as the kernel walks it.
void pushParts(const std::string& text, std::vector<std::string>& pending)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        if (end > start && !(end - start == 1 && text[start] == '.')) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) pending.push_back(std::move(*part));
}

// Whether `text` can only name a folder: it ends in a separator, ".", or
// "..", as the system's own create refuses it.
bool namesAFolder(const std::string& text)
{
    const size_t slash = text.rfind('/');
    const std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
    return last.empty() || last == "." || last == "..";
}

// The target of the link that `fd` (opened with O_PATH | O_NOFOLLOW) is.
int readLink(int fd, std::string& target)
{
    char text[PATH_MAX];
    const ssize_t length = ::readlinkat(fd, "", text, sizeof text);
    if (length < 0) return errno;
    if (static_cast<size_t>(length) == sizeof text) return ENAMETOOLONG;
    if (length == 0) return ENOENT;
    target.assign(text, static_cast<size_t>(length));
    return 0;
}

// The mount flag of a file system mounted nosymfollow, as fstatfs reports
// it; older C library headers lack the name.
#ifndef ST_NOSYMFOLLOW
#define ST_NOSYMFOLLOW 0x2000
#endif

// Whether the mount that the link `fd` (opened with O_PATH | O_NOFOLLOW)
// lies on lets it be followed, as the kernel's own walk decides:
// - EACCES for a link on a proc file system, wherever it is mounted. Its
//   links (/proc/PID/fd/N, /proc/PID/root, /proc/self) are resolved by the
//   kernel to the object they stand for, which their text does not name: a
//   deleted file reads as "name (deleted)", another mount namespace's root
//   as "/". EACCES too when the system cannot tell, so that such a link is
//   refused.
// - ELOOP for a link on a mount made nosymfollow, whose links the kernel
//   never follows (their text may still be read), with the error it gives.
// - 0 otherwise.
int mountRefusesLink(int fd)
{
    struct statfs fileSystem;
    if (::fstatfs(fd, &fileSystem) != 0 || fileSystem.f_type == PROC_SUPER_MAGIC) return EACCES;
    if ((fileSystem.f_flags & ST_NOSYMFOLLOW) != 0) return ELOOP;
    return 0;
}

} // namespace

InFolder stickyFolderRule(const struct stat& folder, const struct stat& entry)
{
    if ((folder.st_mode & S_ISVTX) == 0) return InFolder::Replace;
    const uid_t self = ::geteuid();
    if (entry.st_uid == self) return InFolder::Replace;
    const bool othersWrite = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersWrite && entry.st_uid != folder.st_uid) return InFolder::Refused;
    return folder.st_uid == self ? InFolder::Replace : InFolder::WriteOnly;
}

bool sameFile(int fd, const struct stat& status)
{
    struct stat opened;
    return ::fstat(fd, &opened) == 0 && sameIdentity(opened, status);
}

void WriteTarget::clear()
{
    folder_.reset();
    folderSyncs_ = false;
    folderStatus_ = {};
    name_.clear();
    exists_ = false;
    status_ = {};
}

int WriteTarget::resolve(const char* path)
{
    clear();
    if (path == nullptr || *path == '\0') return EINVAL;
    const std::string text(path);
    if (namesAFolder(text)) return EISDIR;

    const bool absolute = text[0] == '/';
    Descriptor current(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0) return errno;
    std::vector<std::string> pending;
    pushParts(text, pending);

    int links = 0;
    std::string name;
    bool exists = false;
    struct stat entryStatus {};
    for (;;) {
        // Nothing left: a link to "/" ended the name.
        if (pending.empty()) return EISDIR;
        const std::string part = std::move(pending.back());
        pending.pop_back();
        const bool last = pending.empty();
        if (part == "..") {
            const int up = ::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (up < 0) return errno;
            current.reset(up);
            continue;
        }

        Descriptor entry(::openat(current.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (entry.get() < 0) {
            if (errno != ENOENT || !last) return errno;
            name = part;  // nothing there yet
            break;
        }
        struct stat status;
        if (::fstat(entry.get(), &status) != 0) return errno;
        if (S_ISLNK(status.st_mode)) {
            struct stat folder;
            if (::fstat(current.get(), &folder) != 0) return errno;
            if (!trustedInFolder(folder, status)) return EACCES;
            if (const int error = mountRefusesLink(entry.get())) return error;
            if (++links > kMaxLinks) return ELOOP;
            std::string target;
            if (const int error = readLink(entry.get(), target)) return error;
            if (last && namesAFolder(target)) return EISDIR;
            if (target[0] == '/') {
                current.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (current.get() < 0) return errno;
            }
            pushParts(target, pending);
            continue;
        }
        if (last) {
            name = part;
            exists = true;
            entryStatus = status;
            break;
        }
        if (!S_ISDIR(status.st_mode)) return ENOTDIR;
        current.reset(entry.release());
    }

    struct stat folderStatus;
    if (::fstat(current.get(), &folderStatus) != 0) return errno;
    // Open for reading where the process may read the folder, so that a
    // rename in it can be synced; the walk's own descriptor serves the *at
    // calls otherwise.
    const int readable = ::openat(current.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    folderSyncs_ = readable >= 0;
    folder_.reset(readable >= 0 ? readable : current.release());
    folderStatus_ = folderStatus;
    name_ = std::move(name);
    exists_ = exists;
    status_ = entryStatus;
    return 0;
}

} // namespace platform
