// SPDX-License-Identifier: Apache-2.0
/// @file core/UniFile.h
/// @brief Opening files and reading their times by UTF-8 name.
#pragma once

#include <cstdint>
#include <cstdio>

namespace KUtils {

/// Opens the file of UTF-8 name `name` with the stdio `mode`. Names that are
/// not valid UTF-8 reach the system unchanged.
/// @return the stream, or null with errno set (EINVAL when an argument is
///         null).
FILE* uniFopen(const char* name, const char* mode);

/// The modification time of the file of UTF-8 name `path`, in seconds since
/// 1970-01-01 UTC.
/// @return 0 when the file's status cannot be read.
int64_t getFileModTime(const char* path);

/// getFileModTime at the file system's full resolution: the seconds, and in
/// `nanoseconds` the time into that second (0 to 999999999), so that two
/// writes within one second tell apart.
/// @return 0, with nanoseconds 0, when the file's status cannot be read.
int64_t getFileModTime(const char* path, int32_t& nanoseconds);

} // namespace KUtils
