// SPDX-License-Identifier: Apache-2.0
/// @file core/PathName.h
/// @brief Path-name arithmetic on UTF-8 texts in the Windows form: one
///        canonical spelling, joins, the parts of a path, comparison, the
///        current folder, and in-place cleaning of a path text.
///
/// These are text functions, not system calls: '/' and '\' are read as
/// separators, the canonical form writes '\' only, keeps a leading pair of
/// separators (a network share) and never removes a first component such as
/// the drive "C:". A null `CharString` stands for "no part".
#pragma once

#include "core/CharString.h"

namespace KUtils {

/// The canonical form of path: a leading pair of separators becomes "\\",
/// every other run of '/' and '\' one '\', then resolveDots.
/// @return an empty string for a null or empty path.
CharString normalizePath(const char* path);

/// Resolves the "." and ".." components of a path written with '\'
/// separators, in place: "." goes; ".." removes the component before it
/// unless that is the first component, ".." itself, or only dots have come
/// so far. A trailing separator behind a component goes too ("C:\" gives
/// "C:").
void resolveDots(CharString& path);

/// path when it is absolute (isAbsolutePath), otherwise base, '\' and path,
/// all normalised; only one of them given: that one normalised.
/// @return an empty string when both are null or empty.
CharString combinePaths(const char* base, const char* path);

/// The normalised path before its last '\'; null when it has none.
CharString folderPart(const char* path);

/// The normalised path behind its last '\' (all of it when it has none).
CharString fileNamePart(const char* path);

/// The text behind the last '.' of fileNamePart(path); null without a '.'.
CharString fileExtension(const char* path);

/// The position just behind the last '\' of path; 0 when there is none.
int nameStart(const CharString& path);

/// True when both are null, both are empty, or both normalise to the same
/// text without regard to ASCII letter case.
bool samePath(const char* a, const char* b);

/// The process's current folder as the system gives it; null when it gives
/// none.
CharString currentDirectory();

/// In place: trims white space, turns '/' into '\', collapses runs of '\'
/// behind the first character and removes white space before a '\'.
/// @return the bytes changed or removed; 0 for a null or empty text.
int cleanPathText(char* path);

/// In place: every '/' and '\' becomes sep ('\' when sep is 0), then runs
/// of sep behind the first character shrink to one.
/// @return the separators changed plus the bytes removed; 0 for a null or
///         empty text.
int unifySeparators(char* path, char sep);

} // namespace KUtils
