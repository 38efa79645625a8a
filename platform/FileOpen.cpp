// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileOpen.cpp
/// @brief fopen and stat by byte-string name.
#include "platform/FileOpen.h"

#include <cerrno>
#include <sys/stat.h>

namespace platform {

FILE* openFileStream(const char* name, const char* mode)
{
    if (!name || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    return std::fopen(name, mode);
}

bool fileModificationTime(const char* path, int64_t& seconds)
{
    seconds = 0;
    struct stat st {};
    if (!path || stat(path, &st) != 0) return false;
    seconds = static_cast<int64_t>(st.st_mtime);
    return true;
}

} // namespace platform
