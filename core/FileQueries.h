// SPDX-License-Identifier: Apache-2.0
/// @file core/FileQueries.h
/// @brief Questions about files and folders, answered with plain values.
///
/// Queries never report errors: a failure gives false, 0 or -1 as listed.
#pragma once

#include <cstdint>
#include <cstdio>

namespace KUtils {

/// True when path names a folder (a link to a folder counts); false for null.
bool isDirectory(const char* path);

/// True when path names anything, files, folders and links (also one whose
/// target is gone); false for null.
bool fileExists(const char* path);

/// Copies path into dst (at most size - 1 characters, terminated) when it
/// exists. False for a null or empty path, a null dst, size < 1 or a path
/// that does not exist.
bool copyPathIfExists(char* dst, int size, const char* path);

/// The length of the file behind an open stream; -1 on error, for a null
/// stream, and for a file longer than 2^31 - 1 bytes.
int fileLength(std::FILE* file);

/// The size of the file at path; 0 when it cannot be read and for a file
/// longer than 2^31 - 1 bytes.
int getFileSize(const char* path);

/// The last access time of path in seconds since 1970-01-01 UTC; 0 when its
/// status cannot be read.
int64_t getFileAccessTime(const char* path);

/// Sets only the modification time of a file or folder to seconds since
/// 1970-01-01 UTC; false when it cannot be set.
bool setFileModTime(const char* path, int64_t seconds);

} // namespace KUtils
