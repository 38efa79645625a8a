// SPDX-License-Identifier: Apache-2.0
/// @file core/PathKind.cpp
/// @brief Absolute and relative path names.
#include "core/PathKind.h"

namespace KUtils {

bool isAbsolutePath(const char* path)
{
    if (!path || !*path) return false;
    if (path[1] == ':') return true;
    if (path[0] == '\\') return path[1] == '\\';
    // Every path from the root is absolute here, "//x" included.
    return path[0] == '/';
}

bool isRelativePath(const char* path) { return !isAbsolutePath(path); }

} // namespace KUtils
