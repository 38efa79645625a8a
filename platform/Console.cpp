// SPDX-License-Identifier: Apache-2.0
/// @file platform/Console.cpp
/// @brief The terminal behind standard output, through fcntl, isatty,
///        TIOCGWINSZ and write.
#include "platform/Console.h"

#include "platform/DescriptorWrite.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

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
    return writeAll(STDOUT_FILENO, text, size) == 0;
}

} // namespace platform
