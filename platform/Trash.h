// SPDX-License-Identifier: Apache-2.0
/// @file platform/Trash.h
/// @brief Moving a file to the desktop trash (freedesktop.org layout).
#pragma once

namespace platform {

/// Moves the file or folder at path into the trash of its volume, with an
/// info record ("info/NAME.trashinfo": its original path and deletion date)
/// beside the moved entry ("files/NAME"). A path on the volume of the home
/// trash ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash) goes there; any
/// other goes to the volume's "$top/.Trash/$uid" (when "$top/.Trash" is a
/// real sticky folder) or "$top/.Trash-$uid". Nothing is ever deleted: when
/// no trash can be used the file stays where it is.
/// @return 0, or the error number of the step that failed.
int moveToTrash(const char* path);

} // namespace platform
