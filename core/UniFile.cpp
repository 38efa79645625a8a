// SPDX-License-Identifier: Apache-2.0
/// @file core/UniFile.cpp
/// @brief UTF-8 file names over the platform's byte-string names.
#include "core/UniFile.h"

#include "platform/FileOpen.h"

namespace KUtils {

// The system takes names as bytes, so the UTF-8 name is the system's name:
// no conversion is needed on the way in.

FILE* uniFopen(const char* name, const char* mode) { return platform::openFileStream(name, mode); }

int64_t getFileModTime(const char* path)
{
    int32_t nanoseconds = 0;
    return getFileModTime(path, nanoseconds);
}

int64_t getFileModTime(const char* path, int32_t& nanoseconds)
{
    int64_t seconds = 0;
    platform::fileModificationTime(path, seconds, nanoseconds);
    return seconds;
}

} // namespace KUtils
