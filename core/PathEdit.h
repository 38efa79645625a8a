// SPDX-License-Identifier: Apache-2.0
/// @file core/PathEdit.h
/// @brief Path-name edits on caller buffers: extensions, joins, separators,
///        and changing to a file's folder.
///
/// '/' and '\' both count as separators; a separator that is added is the
/// system's own (platform::kPathSeparator). Every writer stays within the
/// size it is given and terminates.
#pragma once

#include "core/CharString.h"

namespace KUtils {

/// Bytes of the full path that chdirToFileFolder forms (999 characters).
constexpr int kFullPathBufferSize = 1000;
/// Bytes of the folder that chdirToFileFolder changes to (259 characters).
constexpr int kFolderBufferSize = 260;

/// dst = src with insert placed before its extension (the part from the last
/// '.' behind the last separator; a '.' in first position does not count);
/// with addDot a '.' goes before insert unless the part before already ends
/// with one. Without an extension insert is appended. Cut to dstSize - 1.
void insertBeforeExtension(const char* src, const char* insert, char* dst, int dstSize,
                           bool addDot);

/// Appends part to the path in dst with one separator between them (a
/// leading separator of part is dropped). Nothing when dst holds no
/// terminator within dstSize.
void joinPath(char* dst, const char* part, int dstSize);

/// Appends a separator to a non-empty path that does not end with one, when
/// its terminator and the separator fit in size.
void appendPathSeparator(char* buf, int size);

/// A copy of path with its extension replaced by ext (given without its
/// dot); an empty or null ext removes the extension with its dot. A path
/// without an extension comes back unchanged.
CharString changeExtension(const CharString& path, const CharString& ext);

/// Makes the folder of fileName the current directory and copies that
/// absolute folder into buf (cut to bufSize - 1) when buf is given. A failed
/// change of directory is not reported.
/// @return 1 when done; 0, with buf empty, for a null or empty name or when
///         the full path or the folder does not fit its buffer (then the
///         directory is not changed).
int chdirToFileFolder(const char* fileName, char* buf, int bufSize);

/// In place: each run of separators shrinks to its last one.
void collapseSeparators(char* path);

/// Removes trailing separators, never the first character.
/// @return the new length; size (and no change) when no terminator lies
///         within size.
int stripTrailingSeparators(char* path, int size);

} // namespace KUtils
