// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileSystem.h
/// @brief File and folder calls of the operating system, by UTF-8 name.
///
/// Every call returns 0 on success or the system's error number (errno). A
/// null name fails with EINVAL without reaching the system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

/// What the file system reports about one file or folder.
struct FileStatus {
    bool isDirectory = false;
    bool isRegular = false;
    bool isSymbolicLink = false;
    int64_t size = 0;              ///< bytes
    int64_t accessTime = 0;        ///< seconds since 1970-01-01 UTC
    int64_t modificationTime = 0;  ///< seconds since 1970-01-01 UTC
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t mode = 0;             ///< permission bits
    uint32_t owner = 0;            ///< user id
};

/// Status of path, following symbolic links.
int fileStatus(const char* path, FileStatus& out);
/// Status of path itself (a symbolic link is not followed).
int linkStatus(const char* path, FileStatus& out);
/// Status of the file behind an open stream (EINVAL for a null stream).
int streamStatus(std::FILE* file, FileStatus& out);

/// Deletes a file (not a folder).
int removeFile(const char* path);
/// Deletes an empty folder.
int removeDirectory(const char* path);
/// Creates one folder with the given permission bits (less the umask).
int makeDirectory(const char* path, uint32_t mode = 0777);

/// Renames from to to within one file system, never replacing an existing
/// to (EEXIST); EXDEV when they lie on different file systems.
int renameNoReplace(const char* from, const char* to);
/// renameNoReplace; across file systems a regular file is copied (with
/// copyFile, not overwriting) and the source removed afterwards. A copy whose
/// source cannot be removed is deleted again, so the file is never doubled.
int moveFile(const char* from, const char* to);
/// Copies the regular file from to to, keeping the permission bits (set-id
/// and sticky bits excepted) and the access and modification times. With
/// overwrite an existing to is replaced in place; without it EEXIST, and a
/// copy that fails is removed. Copying a file onto itself (the same file
/// under any name) fails with EINVAL and leaves it untouched; a folder as
/// source gives EISDIR. A destination that is not a regular file (a device)
/// is written to but never changed otherwise.
int copyFile(const char* from, const char* to, bool overwrite);

/// Sets only the modification time of a file or folder, in whole seconds.
int setModificationTime(const char* path, int64_t seconds);

/// Creates path as a new file with mode 0600 holding size bytes of data
/// (empty by default); EEXIST when any file of that name exists. A file whose
/// content could not be written completely is removed again.
int createExclusiveFile(const char* path, const char* data = nullptr, size_t size = 0);

/// The folder for temporary files: TMPDIR when set and not empty, else "/tmp".
std::string temporaryDirectory();

/// The C library's English text for an error number; null when it has none.
const char* errorDescription(int code);

} // namespace platform
