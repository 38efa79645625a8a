// SPDX-License-Identifier: Apache-2.0
/// @file cache/ImportResult.h
/// @brief The statuses every frame import returns.
#pragma once

/// Result of a frame import (the cache reader, the plug-in imports and the
/// load dispatch). 0 is success; an opener turns any other value into a
/// null frame.
enum ImportResult : int {
    ImportOk = 0,             ///< the frame was read or imported
    ImportNoFrame = 1,        ///< a header-only import was asked for without a frame
    ImportPluginMissing = 2,  ///< the plug-in for the file's extension is not fully bound
    ImportCannotOpen = 3,     ///< no path, unknown extension, file not opened, registered
                              ///< or locked, or a negative data offset (version 3 or less)
    ImportBrokenFile = 4,     ///< a read, seek, content check or allocation failed
    ImportPluginFailed = 5,   ///< the import plug-in reported a failure
    ImportOutOfMemory = 6,    ///< the import plug-in ran out of memory
    ImportNoMappings = 9,     ///< a Field3D or VDB import without any channel mapping
    ImportNoFooter = 12,      ///< the file does not end with the footer magic
};
