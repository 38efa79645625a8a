// SPDX-License-Identifier: Apache-2.0
/// @file platform/DescriptorWrite.cpp
/// @brief read and write loops over descriptors.
#include "platform/DescriptorWrite.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

int writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that takes nothing would be asked again for ever.
        if (n == 0) return EIO;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int copyContents(int in, int out)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (const int error = writeAll(out, buffer, static_cast<size_t>(n))) return error;
    }
}

} // namespace platform
