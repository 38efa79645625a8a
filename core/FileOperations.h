// SPDX-License-Identifier: Apache-2.0
/// @file core/FileOperations.h
/// @brief Operations that change the file system and report in an error chain.
///
/// Names are UTF-8 and reach the system unchanged. Each operation returns the
/// empty chain on success, otherwise one node whose `where` names the
/// operation ("KUtils::copyFile", ...), whose code is the system's error
/// number (or -1 for a bad argument) and whose message holds the error text
/// "(code) text". Only a failed allocation of a node throws.
#pragma once

#include "core/ErrorChain.h"

namespace KUtils {

/// Moves a file or folder to the trash of its volume; never deletes it for
/// good: where no trash can be used the file stays and the error is returned.
/// Null or empty path: -1, "Empty string argument".
ErrorChain recycleFileOS(const char* path);

/// Deletes a file (a folder is refused by the system).
ErrorChain deleteFile(const char* path);

/// Renames or moves a file or folder; never replaces an existing target.
/// Across file systems a file is copied and its source removed. The message
/// is "<from> (code) text".
ErrorChain moveFileOS(const char* from, const char* to);

/// Copies a file, replacing an existing target, keeping the permission bits
/// and times; copying a file onto itself fails. The message is
/// "<from> (code) text".
ErrorChain copyFileOS(const char* from, const char* to);

/// Copies a file through the run-time's streams in 1024-byte pieces. Open
/// failures give "Open error (code) text", read failures "Read error ...",
/// write failures (the final flush at close included) "Write error <to>
/// (code) text". A partly written target is left in place.
ErrorChain copyFile(const char* from, const char* to);

/// Creates every missing folder of path: each prefix ending in '/' names a
/// folder; the text after the last '/' names a file and is not created.
/// Paths of 260 characters or more fail with -1 "Path length exceeds
/// MAX_PATH". A failure names the prefix of the first folder that could not
/// be made; a later folder that exists or is made clears it. A name taken by
/// something other than a folder is a failure (EEXIST).
ErrorChain createPath(const char* path);

/// Deletes a file. Null or empty path: -1, "Empty string argument".
ErrorChain uniRemoveFile(const char* path);

/// Deletes an empty folder. Null or empty path: -1, "Empty string argument".
ErrorChain uniRemoveDir(const char* path);

/// Creates one folder; an existing folder counts as success, any other file
/// of that name as a failure (EEXIST). Null or empty path: -1,
/// "Empty string argument".
ErrorChain uniMakeDir2(const char* path);

/// uniMakeDir2 reduced to success.
bool uniMakeDir(const char* path);

} // namespace KUtils
