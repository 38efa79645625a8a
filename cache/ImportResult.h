// SPDX-License-Identifier: Apache-2.0
/// @file cache/ImportResult.h
/// @brief The results of every frame import: the cache reader, the plug-in
///        imports and the load dispatch of the frame cache.
#pragma once

enum ImportResult : int {
    ImportOk = 0,             ///< the frame was read or imported
    ImportNoFrame = 1,        ///< a header-only import without a frame
    ImportPluginMissing = 2,  ///< the plug-in for the extension is not fully bound
    ImportCannotOpen = 3,     ///< empty path, unknown extension, or the file cannot be opened
    ImportBrokenFile = 4,     ///< a read, seek or content check failed, or memory ran out
    ImportPluginFailed = 5,   ///< the import plug-in reported a failure
    ImportOutOfMemory = 6,    ///< the import plug-in ran out of memory
    ImportNoMappings = 9,     ///< a Field3D or VDB import without any channel mapping
    ImportNoFooter = 12,      ///< the file does not end with the footer magic
};
