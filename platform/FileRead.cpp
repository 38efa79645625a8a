// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileRead.cpp
/// @brief Positional reads with POSIX open and pread.
#include "platform/FileRead.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

int openForReading(const char* path)
{
    if (path == nullptr) return -1;
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void closeFile(int fd)
{
    if (fd >= 0) ::close(fd);
}

int64_t readAt(int fd, void* dst, int64_t n, int64_t offset)
{
    if (n < 0 || offset < 0) return -1;
    auto* out = static_cast<unsigned char*>(dst);
    int64_t done = 0;
    while (done < n) {
        // pread takes at most SSIZE_MAX bytes per call; Linux returns at
        // most about 2 GiB anyway, the loop takes the rest.
        const ssize_t got = ::pread(fd, out + done, static_cast<size_t>(n - done),
                                    static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;  // end of file
        done += got;
    }
    return done;
}

bool preadAll(int fd, void* dst, int64_t n, int64_t offset) { return readAt(fd, dst, n, offset) == n; }

} // namespace platform
