// SPDX-License-Identifier: Apache-2.0
/// @file platform/PrivateFile.h
/// @brief Opening a file of a fixed name in a shared folder for writing.
#pragma once

#include <cstdio>

namespace platform {

/// Opens `path` for writing: emptied when `truncate`, else appended to;
/// created with owner-only access when missing. A symbolic link at `path` is
/// refused, so that another user of a shared folder such as /tmp cannot
/// redirect the writes to a file of his choice; so is an existing file that
/// is not a regular file owned by this user.
/// @return the open stream (close with fclose), or null.
FILE* openNoFollowForWriting(const char* path, bool truncate);

} // namespace platform
