// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileReplacement.h
/// @brief Replacing a file in one step: the new content is written to a
///        file of its own beside it and renamed over it once complete.
///
/// A reader of the file, or a program that only checks that it exists, then
/// finds either the old file or the complete new one, never a part of it.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

/// The name that a replacement of `path` renames over: `path` with the
/// chain of symbolic links at its end followed, so that the links stay and
/// the file they lead to is replaced. A link whose target does not exist yet
/// leads to that name; a relative target is taken from the link's folder.
/// @return 0 with the name in `target`; ELOOP after more than 40 links; the
///         error of reading a link otherwise (EINVAL for a null path).
int replacementTarget(const char* path, std::string& target);

/// Creates a new, empty file for writing in the folder of `target`, named
/// "." + the last part of `target` + "." + 12 random letters and digits
/// (drawn from the system's random source, so that no other process can
/// predict the name). It is created exclusively, never opening a file or a
/// link that is already there, with the permission bits `mode` less the
/// umask (0666: those of a plain create of `target`).
/// @param temporary receives the new file's name
/// @return the stream ("wb"), or null with errno set (EINVAL for a null
///         target).
std::FILE* createFileBeside(const char* target, std::string& temporary, unsigned mode = 0666);

/// Renames `from` over `to` in one step, replacing an existing `to`; both
/// must be on one file system.
/// @return 0 or the error number.
int replaceFile(const char* from, const char* to);

} // namespace platform
