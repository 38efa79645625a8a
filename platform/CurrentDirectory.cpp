// SPDX-License-Identifier: Apache-2.0
/// @file platform/CurrentDirectory.cpp
/// @brief The current directory through getcwd and chdir.
#include "platform/CurrentDirectory.h"

#include <unistd.h>

#include <cstddef>

namespace platform {

bool getCurrentDirectory(char* buf, int size)
{
    if (!buf || size <= 0) return false;
    if (!getcwd(buf, static_cast<size_t>(size))) {
        buf[0] = 0;
        return false;
    }
    return true;
}

bool changeDirectory(const char* path) { return path && chdir(path) == 0; }

} // namespace platform
