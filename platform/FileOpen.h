// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileOpen.h
/// @brief Opening a file stream and reading a file's modification time and
///        identity by name.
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

/// Opens `name` for reading only if it is a regular file. The open itself
/// never blocks: a named pipe, a device or a socket is refused (errno
/// ENXIO; EINVAL for a null name) instead of waiting for a writer.
/// @return a descriptor, closed on exec, in blocking mode; -1 on failure.
int openRegularFileDescriptor(const char* name);

/// `openRegularFileDescriptor` as a binary stdio stream ("rb").
/// @return null on failure, with errno set.
FILE* openRegularFileStream(const char* name);

/// The modification time of `path` at the file system's full resolution:
/// whole seconds since 1970-01-01 UTC (rounded down) and the nanoseconds
/// into that second (0 to 999999999).
/// @return false when the file's status cannot be read (both are then 0).
bool fileModificationTime(const char* path, int64_t& seconds, int32_t& nanoseconds);

/// What tells one file apart from another that takes its name: the file
/// itself (device and inode), its size, and its modification and change
/// times at full resolution. Two reads of an unchanged file give equal
/// identities; a file replaced by rename differs in its inode, and one
/// rewritten in place in its change time, whatever its modification time
/// was set to.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modificationSeconds = 0;
    int32_t modificationNanoseconds = 0;
    int64_t changeSeconds = 0;
    int32_t changeNanoseconds = 0;
};

bool operator==(const FileIdentity& a, const FileIdentity& b);
inline bool operator!=(const FileIdentity& a, const FileIdentity& b) { return !(a == b); }

/// The identity of the file `path` names, following symbolic links, from
/// one status read.
/// @return false when the file's status cannot be read (out is then all 0).
bool fileIdentity(const char* path, FileIdentity& out);

} // namespace platform
