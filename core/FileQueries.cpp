// SPDX-License-Identifier: Apache-2.0
/// @file core/FileQueries.cpp
/// @brief Questions about files and folders, answered with plain values.
#include "core/FileQueries.h"

#include "core/Log.h"
#include "platform/FileSystem.h"

#include <limits>

namespace KUtils {
namespace {

constexpr int64_t kLargestSize = std::numeric_limits<int32_t>::max();

} // namespace

bool isDirectory(const char* path)
{
    platform::FileStatus status;
    return platform::fileStatus(path, status) == 0 && status.isDirectory;
}

bool fileExists(const char* path)
{
    platform::FileStatus status;
    return platform::linkStatus(path, status) == 0;
}

bool copyPathIfExists(char* dst, int size, const char* path)
{
    if (path == nullptr || path[0] == '\0' || dst == nullptr || size < 1) return false;
    if (!fileExists(path)) return false;
    boundedCopy(dst, path, size);
    return true;
}

int fileLength(std::FILE* file)
{
    platform::FileStatus status;
    if (platform::streamStatus(file, status) != 0) return -1;
    // A size past the 32-bit result would come back wrapped, possibly as a
    // plausible small length.
    if (status.size < 0 || status.size > kLargestSize) return -1;
    return static_cast<int>(status.size);
}

int getFileSize(const char* path)
{
    platform::FileStatus status;
    if (platform::fileStatus(path, status) != 0) return 0;
    if (status.size < 0 || status.size > kLargestSize) return 0;
    return static_cast<int>(status.size);
}

int64_t getFileAccessTime(const char* path)
{
    platform::FileStatus status;
    if (platform::fileStatus(path, status) != 0) return 0;
    return status.accessTime;
}

bool setFileModTime(const char* path, int64_t seconds)
{
    return platform::setModificationTime(path, seconds) == 0;
}

} // namespace KUtils
