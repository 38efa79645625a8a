// SPDX-License-Identifier: Apache-2.0
/// @file platform/PrivateFile.cpp
/// @brief open with O_NOFOLLOW, an ownership check, then a C stream over the descriptor.
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FILE* openNoFollowForWriting(const char* path, bool truncate)
{
    if (!path) return nullptr;
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
    const int fd = ::open(path, flags, 0600);
    if (fd < 0) return nullptr;
    // A file planted under the name by someone else is not ours to write.
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return nullptr;
    }
    FILE* file = ::fdopen(fd, truncate ? "w" : "a");
    if (!file) ::close(fd);
    return file;
}

} // namespace platform
