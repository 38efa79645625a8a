// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileOpen.cpp
/// @brief fopen and stat by byte-string name.
#include "platform/FileOpen.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FILE* openFileStream(const char* name, const char* mode)
{
    if (!name || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    return std::fopen(name, mode);
}

int openRegularFileDescriptor(const char* name)
{
    if (!name) {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; the
    // descriptor's type is then checked on what was opened, not on the name,
    // so a file swapped between a check and the open cannot slip through.
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISREG(st.st_mode) ? errno : ENXIO;
        ::close(fd);
        errno = error;
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

FILE* openRegularFileStream(const char* name)
{
    const int fd = openRegularFileDescriptor(name);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return f;
}

bool fileModificationTime(const char* path, int64_t& seconds, int32_t& nanoseconds)
{
    FileIdentity file;
    const bool known = fileIdentity(path, file);
    seconds = file.modificationSeconds;
    nanoseconds = file.modificationNanoseconds;
    return known;
}

bool operator==(const FileIdentity& a, const FileIdentity& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modificationSeconds == b.modificationSeconds &&
           a.modificationNanoseconds == b.modificationNanoseconds &&
           a.changeSeconds == b.changeSeconds && a.changeNanoseconds == b.changeNanoseconds;
}

bool fileIdentity(const char* path, FileIdentity& out)
{
    out = FileIdentity{};
    struct stat st {};
    if (!path || stat(path, &st) != 0) return false;
    out.device = static_cast<uint64_t>(st.st_dev);
    out.inode = static_cast<uint64_t>(st.st_ino);
    out.size = static_cast<int64_t>(st.st_size);
    out.modificationSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    out.modificationNanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
    out.changeSeconds = static_cast<int64_t>(st.st_ctim.tv_sec);
    out.changeNanoseconds = static_cast<int32_t>(st.st_ctim.tv_nsec);
    return true;
}

} // namespace platform
