// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileOpen.h
/// @brief Opening a file stream and reading a file's modification time by
///        name.
///
/// Names are handed to the system as the bytes they are: the file system
/// takes any byte string, so UTF-8 names, and bytes that are not UTF-8, reach
/// it unchanged.
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform {

/// Opens the file `name` with the stdio `mode`.
/// @return null on failure, with errno set (EINVAL for a null argument).
FILE* openFileStream(const char* name, const char* mode);

/// The modification time of `path` in whole seconds since 1970-01-01 UTC.
/// @return false when the file's status cannot be read (seconds is then 0).
bool fileModificationTime(const char* path, int64_t& seconds);

} // namespace platform
