// SPDX-License-Identifier: Apache-2.0
/// @file core/PathKind.h
/// @brief Telling absolute from relative path names.
#pragma once

namespace KUtils {

/// True for a path that names its file without a base folder: a drive
/// letter's colon as second character ("C:x"), two leading backslashes or
/// two leading slashes (a network share), or a single leading slash (the
/// root of this system's one file tree). A null or empty path, a single
/// leading backslash and a backslash followed by a slash are relative.
bool isAbsolutePath(const char* path);

/// The negation of `isAbsolutePath` (a null path is relative).
bool isRelativePath(const char* path);

} // namespace KUtils
