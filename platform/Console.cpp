// SPDX-License-Identifier: Apache-2.0
/// @file platform/Console.cpp
/// @brief The terminal behind standard output, through fcntl, isatty,
///        TIOCGWINSZ and write.
#include "platform/Console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {

bool stdoutIsOpen() { return ::fcntl(STDOUT_FILENO, F_GETFD) != -1; }

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool terminalSize(int& columns, int& rows)
{
    struct winsize size;
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

bool writeStdout(const char* text, size_t size)
{
    // Text printed with puts or printf before must come out first.
    std::fflush(stdout);
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, text, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace platform
